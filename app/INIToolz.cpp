// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file, beside the executable or in the user's configuration directory: where it is,
// and one value read or written per call.
#include "app/INIToolz.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "toolz/Toolz.h"
#include <cstdlib>

namespace quintaro {

namespace {

// An environment variable as a program text; empty when it is unset.
std::u16string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? FromUtf8(value) : std::u16string();
}

bool BelowUsr(const std::u16string& directory) {
  return directory.rfind(u"/usr/", 0) == 0;
}

} // namespace

std::u16string SettingsFileFor(const std::u16string& exeName) {
  const std::u16string beside = ChangeFileExt(exeName, u".INI");
  const std::u16string directory = ExtractFilePath(exeName);
  if (FileExists(beside) || (!BelowUsr(directory) && DirectoryWritable(directory)))
    return beside;
  std::u16string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != PathDelim) {
    const std::u16string home = Environment("HOME");
    if (home.empty())
      return beside; // nowhere better: reading gives the defaults, writing fails quietly
    config = WithTrailingBackslash(home) + u".config";
  }
  return WithTrailingBackslash(config) + u"quintaro/quintaro.INI";
}

std::u16string SettingsFileName() {
  return SettingsFileFor(ExeFileName());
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
    const std::u16string file = SettingsFileName();
    if (!DirectoryExists(ExtractFilePath(file)))
      ForceDirectories(ExtractFilePath(file));
    TIniFile(file).WriteString(section, key, value);
  } catch (...) {
  }
}

void WriteINIBool(const std::u16string& section, const std::u16string& key, bool value) {
  WriteINIString(section, key, value ? u"1" : u"0");
}

} // namespace quintaro
