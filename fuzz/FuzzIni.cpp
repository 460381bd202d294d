// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the INI text code: any text is read, and a value written into it must read back
// while every other value of the text stays what it was.
#include "platform/IniFile.h"
#include "platform/Locale.h"
#include "platform/Text.h"
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace quintaro;

namespace {

// The input is "section\0key\0value\0text"; missing parts are empty.
std::string_view TakePart(std::string_view& rest) {
  const std::size_t end = rest.find('\0');
  const std::string_view part = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return part;
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::u16string section = FromUtf8(TakePart(rest));
  const std::u16string key = FromUtf8(TakePart(rest));
  const std::u16string value = FromUtf8(TakePart(rest));
  const std::u16string text = FromUtf8(rest);

  const std::optional<std::u16string> before = IniReadValue(text, section, key);
  if (before && before->size() > IniValueLimit)
    std::abort();
  // The same question asked of the settings the program keeps.
  for (const char16_t* name : {u"Size", u"Quality", u"ReadBMP", u"WriteBMP"})
    IniReadValue(text, u"Main", name);

  std::u16string written;
  try {
    written = IniWriteValue(text, section, key, value);
  } catch (const std::invalid_argument&) {
    return 0; // a name no file can hold
  }

  // The value comes back as it was written: cut at a line break, and read as trimmed and
  // unquoted, so only values that those rules leave alone are compared whole.
  std::u16string expected = value.substr(0, value.find_first_of(u"\r\n"));
  const bool plain = expected.empty() || (!IsBlank(expected.front()) && !IsBlank(expected.back()) &&
                                          expected.front() != u'"' && expected.front() != u'\'');
  const std::optional<std::u16string> after = IniReadValue(written, section, key);
  if (!after)
    std::abort();
  if (plain && *after != expected.substr(0, IniValueLimit))
    std::abort();

  // Writing the same value again changes nothing.
  if (IniWriteValue(written, section, key, value) != written)
    std::abort();
  // Every other value the text had stays: the settings of another section are not touched.
  const char16_t* other = UpperCase(section) == u"OTHER" ? u"Main" : u"Other";
  if (IniReadValue(written, other, key) != IniReadValue(text, other, key))
    std::abort();
  return 0;
}
