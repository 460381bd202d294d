// The settings file beside the executable: one value read or written per call.
#include "app/INIToolz.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "toolz/Toolz.h"

namespace quintaro {

std::u16string SettingsFileName() {
  return ChangeFileExt(ExeFileName(), u".INI");
}

std::u16string ReadINIString(const std::u16string& section, const std::u16string& key,
                             const std::u16string& defaultValue) {
  try {
    return TIniFile(SettingsFileName()).ReadString(section, key, defaultValue);
  } catch (...) {
    return defaultValue;
  }
}

bool ReadINIBool(const std::u16string& section, const std::u16string& key, bool defaultValue) {
  try {
    std::u16string text = ReadINIString(section, key, u"");
    // TextToIntDef knows every form but the bare "x" prefix: write that one as "$".
    std::size_t i = text.find_first_not_of(u' ');
    if (i != std::u16string::npos && (text[i] == u'+' || text[i] == u'-'))
      ++i;
    if (i < text.size() && (text[i] == u'x' || text[i] == u'X'))
      text[i] = u'$';
    // Two different defaults tell a text that is no integer from one that is 0.
    if (TextToIntDef(text, 0) != 0)
      return true;
    if (TextToIntDef(text, 1) == 0)
      return false;
    return defaultValue;
  } catch (...) {
    return defaultValue;
  }
}

void WriteINIString(const std::u16string& section, const std::u16string& key,
                    const std::u16string& value) {
  try {
    TIniFile(SettingsFileName()).WriteString(section, key, value);
  } catch (...) {
  }
}

void WriteINIBool(const std::u16string& section, const std::u16string& key, bool value) {
  WriteINIString(section, key, value ? u"1" : u"0");
}

} // namespace quintaro
