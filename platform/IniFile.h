// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files in the INI text format: one value read or written at a time, without a toolkit.
//
// The format: "[Section]" header lines, each followed by "key=value" lines. Section and key names
// are compared without regard to case (simple upper-case mapping) and without the blanks around
// them. Reading trims blanks (spaces and tabs) around a value and then drops one pair of matching
// quotes (" or ') around it. Writing replaces the value of the first matching key in place, adds a
// missing key after the last line of its section and a missing section at the end of the file, and
// leaves every other line, line ending and byte as it was. A value never spans lines. A line whose
// first non-blank character is ';' is a comment. Files are UTF-8; a byte that is not valid UTF-8
// survives a rewrite unchanged.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quintaro {

// Values read are cut to this many characters.
constexpr std::size_t IniValueLimit = 2047;

// The value of Key in the first Section of an INI text, cut to IniValueLimit characters; no value
// when the section or the key is missing. A key present with an empty value gives an empty text.
std::optional<std::u16string> IniReadValue(std::u16string_view text, std::u16string_view section,
                                           std::u16string_view key);

// The INI text with Key of Section set to Value. A value is cut at its first line break. Throws
// std::invalid_argument for names that a file cannot hold (empty, a line break, '=' in a key, ']'
// in a section, blanks around them).
std::u16string IniWriteValue(std::u16string_view text, std::u16string_view section,
                             std::u16string_view key, std::u16string_view value);

class EIniFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An INI file named by its path. Creating the object touches nothing; every call opens, reads or
// writes and closes the file.
class TIniFile {
public:
  explicit TIniFile(std::u16string fileName) : FFileName(std::move(fileName)) {}
  const std::u16string& FileName() const { return FFileName; }

  // The value of Key in Section, or Default when the file, the section or the key is missing or
  // the file cannot be read.
  std::u16string ReadString(const std::u16string& section, const std::u16string& key,
                            const std::u16string& defaultValue) const;

  // Sets Key in Section, creating the file and the section when they are missing. The new text is
  // written beside the file and renamed over it, so a failed write leaves the old file whole.
  // Throws EIniFileError when the file cannot be read or written: a read-only file (no write
  // permission bit set, as the read-only attribute of other systems), a directory that cannot be
  // written, a full disk.
  void WriteString(const std::u16string& section, const std::u16string& key,
                   const std::u16string& value);

private:
  std::u16string FFileName;
};

} // namespace quintaro
