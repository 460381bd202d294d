// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the INI file code: reading and editing the text, and writing the file safely.
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "tests/TestUtil.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quintaro {
namespace {

using test::ReadFileBytes;
using test::TTempDir;
using test::U16;
using test::WriteFileBytes;

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Each case reads one key from the text and expects the value, or nullopt where the key is absent.
// The cases pin the rules: names match without regard to case, blanks around names and values are
// dropped, one matching pair of quotes is stripped, the first occurrence wins even across a
// repeated section, and a 3000-character value comes back cut to its first 2047 characters.
TEST(IniReadValue, FindsValuesByTheFileRules) {
  const std::u16string longValue(3000, u'x');
  struct TCase {
    std::u16string Text, Section, Key;
    std::optional<std::u16string> Expected;
  } cases[] = {
      {u"[Main]\nSize=1920\n", u"Main", u"Size", u"1920"},
      {u"[mAIN]\nsIZE=5", u"Main", u"Size", u"5"}, // names without regard to case
      {u"[Måin]\nSIZE=5", u"MÅIN", u"size", u"5"}, // beyond ASCII too
      {u"  [ Main ]  \n \t Size \t= \t12 \t\n", u"Main", u"Size", u"12"}, // blanks around
      {u"[Main]\nSize=\" 12 \"\n", u"Main", u"Size", u" 12 "}, // one pair of quotes dropped
      {u"[Main]\nSize='x'\n", u"Main", u"Size", u"x"},
      {u"[Main]\nSize=\"\"x\"\"\n", u"Main", u"Size", u"\"x\""}, // only one pair
      {u"[Main]\nSize=\"x'\n", u"Main", u"Size", u"\"x'"},       // quotes that do not match
      {u"[Main]\nSize=\"\n", u"Main", u"Size", u"\""},
      {u"[Main]\nSize=\n", u"Main", u"Size", u""}, // present but empty
      {u"[Main]\nSize=a=b\n", u"Main", u"Size", u"a=b"},
      {u"[Main]\r\nSize=7\r\n", u"Main", u"Size", u"7"},
      {u"\uFEFF[Main]\nSize=1\n", u"Main", u"Size", u"1"},                   // a byte-order mark
      {u"[Main]\nSize=1\nSize=2\n[Main]\nSize=3\n", u"Main", u"Size", u"1"}, // the first wins
      {u"[Main]\n" + std::u16string(u"Size=") + longValue, u"Main", u"Size",
       longValue.substr(0, 2047)},
      {u"[Main]\n;Size=3\n", u"Main", u"Size", std::nullopt}, // a comment
      {u"[Main]\nSizes=3\nSize\n", u"Main", u"Size", std::nullopt},
      {u"[Other]\nSize=3\n[Main]\nQuality=80\n", u"Main", u"Size", std::nullopt},
      {u"Size=3\n", u"Main", u"Size", std::nullopt}, // before any section
      {u"", u"Main", u"Size", std::nullopt},
  };
  for (const TCase& c : cases) {
    // Tags each check with its input text, so a failure names the case that broke.
    SCOPED_TRACE(ToUtf8(c.Text));
    EXPECT_EQ(IniReadValue(c.Text, c.Section, c.Key), c.Expected);
  }
}

// Every call writes into section Main. The cases show that an existing key keeps its spelling and
// indentation, and a new key goes after the section's last key and before its blank line. A
// missing section is added after one blank line, the file's own line ending is reused, and the
// value is cut at its first line break.
TEST(IniWriteValue, ChangesOnlyWhatItMust) {
  struct TCase {
    std::u16string Before, Key, Value, After;
  } cases[] = {
      {u"", u"Size", u"1920", u"[Main]\nSize=1920\n"},
      {u"; top\n[Main]\nSize=5\nQuality=80\n", u"Size", u"1920",
       u"; top\n[Main]\nSize=1920\nQuality=80\n"},
      // The key keeps its spelling and indentation; the file keeps its line endings.
      {u"[main]\r\n  size = 5 \r\nx=y\r\n", u"Size", u"1920", u"[main]\r\n  size=1920\r\nx=y\r\n"},
      {u"[Main]\nSize=1\n\n[Other]\nA=b\n", u"Quality", u"80",
       u"[Main]\nSize=1\nQuality=80\n\n[Other]\nA=b\n"},
      {u"[Main]\nSize=1", u"Quality", u"80", u"[Main]\nSize=1\nQuality=80\n"},
      {u"[Main]\r\nSize=1\r\n", u"Quality", u"80", u"[Main]\r\nSize=1\r\nQuality=80\r\n"},
      {u"[Other]\nA=b\n", u"Size", u"1", u"[Other]\nA=b\n\n[Main]\nSize=1\n"},
      {u"[Other]\nA=b", u"Size", u"1", u"[Other]\nA=b\n\n[Main]\nSize=1\n"},
      {u"[Other]\nA=b\n\n", u"Size", u"1", u"[Other]\nA=b\n\n[Main]\nSize=1\n"},
      {u"[Main]\nSize=1\n", u"Size", u"", u"[Main]\nSize=\n"},
      {u"[Main]\nSize=1\n", u"Size", u"2\r\n[Evil]\nx=1", u"[Main]\nSize=2\n"}, // one line only
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Before) + " | " + ToUtf8(c.Key) + "=" + ToUtf8(c.Value));
    EXPECT_EQ(IniWriteValue(c.Before, u"Main", c.Key, c.Value), c.After);
  }
  // A key that is empty, holds '=' or a line break, or starts with a blank, ';' or '[' is refused
  // with invalid_argument, and so is a section name holding ']'.
  for (const char16_t* bad : {u"", u"a=b", u" a", u"a\nb", u";a", u"[a"}) {
    SCOPED_TRACE(ToUtf8(bad));
    EXPECT_THROW(IniWriteValue(u"", u"Main", bad, u"1"), std::invalid_argument);
  }
  EXPECT_THROW(IniWriteValue(u"", u"Ma]in", u"Size", u"1"), std::invalid_argument);
}

TEST(TIniFile, ReadsDefaultsAndWritesInPlace) {
  TTempDir dir;
  const std::string path = dir / "quintaro.INI";
  TIniFile ini(U16(path));
  EXPECT_EQ(ini.ReadString(u"Main", u"Size", u"1920"), u"1920"); // no file
  EXPECT_FALSE(std::filesystem::exists(path));                   // reading creates nothing

  // Other lines, bytes that are not UTF-8 among them, stay as they were.
  WriteFileBytes(path, Bytes("; caf\xe9\r\n[Main]\r\nSize=\r\n[Other]\r\nSize=7\r\n"));
  // A key that is present but empty gives "" and not the default.
  EXPECT_EQ(ini.ReadString(u"Main", u"Size", u"1920"), u"");
  ini.WriteString(u"Main", u"Quality", u"80");
  ini.WriteString(u"Main", u"Size", u"640");
  // Quality goes after Size inside Main with the file's CRLF endings, and the byte that is not
  // UTF-8 comes back unchanged.
  EXPECT_EQ(ReadFileBytes(path),
            Bytes("; caf\xe9\r\n[Main]\r\nSize=640\r\nQuality=80\r\n[Other]\r\nSize=7\r\n"));
  EXPECT_EQ(ini.ReadString(u"other", u"SIZE", u""), u"7");
  // Exactly one entry remains in the directory: the write leaves no temporary file beside the INI
  // file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1); // no leftovers
}

// Writing through a symbolic link changes the target's bytes, leaves the link a link, and keeps
// the target's 0640 permissions.
TEST(TIniFile, KeepsPermissionsAndLinks) {
  TTempDir dir;
  const std::string real = dir / "real.INI", link = dir / "link.INI";
  WriteFileBytes(real, Bytes("[Main]\nSize=1\n"));
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink(real, link);
  TIniFile(U16(link)).WriteString(u"Main", u"Size", u"2");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFileBytes(real), Bytes("[Main]\nSize=2\n"));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // Masking with 0777 compares only the permission bits, not the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(TIniFile, FailsToWriteWithoutTouchingTheFile) {
  TTempDir dir;
  const std::string path = dir / "quintaro.INI";
  WriteFileBytes(path, Bytes("[Main]\nSize=1\n"));
  ::chmod(path.c_str(), 0444); // read-only, also for the superuser
  TIniFile ini(U16(path));
  // On a refused write, EIniFileError is thrown, the bytes stay as they were, and reading still
  // works.
  EXPECT_THROW(ini.WriteString(u"Main", u"Size", u"2"), EIniFileError);
  EXPECT_EQ(ReadFileBytes(path), Bytes("[Main]\nSize=1\n"));
  EXPECT_EQ(ini.ReadString(u"Main", u"Size", u""), u"1");

  // A path under a missing directory cannot be written.
  EXPECT_THROW(TIniFile(U16(dir / "missing/quintaro.INI")).WriteString(u"Main", u"Size", u"2"),
               EIniFileError);
  // A directory given as the path fails on writing, while reading it just yields the default.
  EXPECT_THROW(TIniFile(dir.U16()).WriteString(u"Main", u"Size", u"2"), EIniFileError);
  EXPECT_EQ(TIniFile(dir.U16()).ReadString(u"Main", u"Size", u"d"), u"d"); // a directory
}

} // namespace
} // namespace quintaro
