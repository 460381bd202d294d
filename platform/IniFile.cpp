// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files in the INI text format: parsing, in-place editing and safe rewriting.
#include "platform/IniFile.h"
#include "platform/Locale.h"
#include "platform/Text.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quintaro {

namespace {

// A settings file larger than this is not one: reading it gives the defaults.
constexpr std::size_t MaxFileBytes = 16u << 20;

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && UpperCase(std::u16string(a)) == UpperCase(std::u16string(b));
}

// One line of the text: where its content starts and ends (without CR LF or LF) and where the
// next line starts.
struct TLine {
  std::size_t Begin, End, Next;
};

std::vector<TLine> SplitLines(std::u16string_view text) {
  std::vector<TLine> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t newline = text.find(u'\n', begin);
    const std::size_t next = newline == std::u16string_view::npos ? text.size() : newline + 1;
    std::size_t end = newline == std::u16string_view::npos ? text.size() : newline;
    if (end > begin && text[end - 1] == u'\r')
      --end;
    lines.push_back({begin, end, next});
    begin = next;
  }
  return lines;
}

// What a line is: a section header, a key line, or anything else (blank, comment, stray text).
struct TParsedLine {
  enum { Other, Section, Key } Kind = Other;
  std::u16string_view Name;   // the section or key name, trimmed
  std::size_t ValueBegin = 0; // key lines: offset of the text after '=' within the line
};

TParsedLine ParseLine(std::u16string_view line, bool first) {
  if (first && !line.empty() && line.front() == u'\uFEFF') // a byte-order mark
    line.remove_prefix(1);
  const std::u16string_view trimmed = Trim(line);
  TParsedLine parsed;
  if (trimmed.empty() || trimmed.front() == u';')
    return parsed;
  if (trimmed.front() == u'[') {
    const std::size_t close = trimmed.find(u']');
    parsed.Kind = TParsedLine::Section;
    parsed.Name = Trim(trimmed.substr(1, close == std::u16string_view::npos ? close : close - 1));
    return parsed;
  }
  const std::size_t equals = line.find(u'=');
  if (equals == std::u16string_view::npos)
    return parsed;
  parsed.Kind = TParsedLine::Key;
  parsed.Name = Trim(line.substr(0, equals));
  parsed.ValueBegin = equals + 1;
  return parsed;
}

// The lines of one section: its header and the line after its last line (the next header or the
// end of the text).
struct TSectionRange {
  std::size_t Header, End;
};

std::optional<TSectionRange> FindSection(std::u16string_view text, const std::vector<TLine>& lines,
                                         std::u16string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    const TParsedLine parsed = ParseLine(text.substr(l.Begin, l.End - l.Begin), i == 0);
    if (parsed.Kind != TParsedLine::Section || !SameName(parsed.Name, section))
      continue;
    std::size_t end = i + 1;
    while (
        end < lines.size() &&
        ParseLine(text.substr(lines[end].Begin, lines[end].End - lines[end].Begin), false).Kind !=
            TParsedLine::Section)
      ++end;
    return TSectionRange{i, end};
  }
  return std::nullopt;
}

std::u16string ReadAll(const std::u16string& fileName, bool& exists) {
  exists = false;
  std::FILE* file = std::fopen(ToUtf8(fileName).c_str(), "rb");
  if (!file) {
    if (errno == ENOENT)
      return {};
    throw EIniFileError("cannot open the settings file");
  }
  exists = true;
  std::string bytes;
  char buffer[65536];
  bool failed = false;
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    bytes.append(buffer, got);
    if (bytes.size() > MaxFileBytes) {
      failed = true;
      break;
    }
    if (got < sizeof buffer) {
      failed = std::ferror(file) != 0;
      break;
    }
  }
  std::fclose(file);
  if (failed)
    throw EIniFileError("cannot read the settings file");
  return FromUtf8(bytes);
}

// Ends the text's last line before a line is added after it. A line that ends in a bare CR (a
// file cut between CR and LF) gets its LF: another line break would leave the CR inside the
// line, in its value.
void EndLastLine(std::u16string& text, const std::u16string& newline) {
  if (text.empty() || text.back() == u'\n')
    return;
  text += text.back() == u'\r' ? u"\n" : newline;
}

void CheckName(std::u16string_view name, char16_t forbidden) {
  if (name.empty() || Trim(name).size() != name.size() ||
      name.find_first_of(u"\r\n") != std::u16string_view::npos ||
      name.find(forbidden) != std::u16string_view::npos || name.front() == u';' ||
      name.front() == u'[')
    throw std::invalid_argument("a name that an INI file cannot hold");
}

} // namespace

std::optional<std::u16string> IniReadValue(std::u16string_view text, std::u16string_view section,
                                           std::u16string_view key) {
  const std::vector<TLine> lines = SplitLines(text);
  const auto range = FindSection(text, lines, section);
  if (!range)
    return std::nullopt;
  for (std::size_t i = range->Header + 1; i < range->End; ++i) {
    const std::u16string_view line = text.substr(lines[i].Begin, lines[i].End - lines[i].Begin);
    const TParsedLine parsed = ParseLine(line, false);
    if (parsed.Kind != TParsedLine::Key || !SameName(parsed.Name, key))
      continue;
    std::u16string_view value = Trim(line.substr(parsed.ValueBegin));
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::u16string(value.substr(0, IniValueLimit));
  }
  return std::nullopt;
}

std::u16string IniWriteValue(std::u16string_view text, std::u16string_view section,
                             std::u16string_view key, std::u16string_view value) {
  CheckName(section, u']');
  CheckName(key, u'=');
  value = value.substr(0, value.find_first_of(u"\r\n"));
  // New lines end like the file's lines already do.
  const std::u16string newline = text.find(u"\r\n") != std::u16string_view::npos ? u"\r\n" : u"\n";

  const std::vector<TLine> lines = SplitLines(text);
  const auto range = FindSection(text, lines, section);
  std::u16string result;
  if (!range) {
    result = text;
    EndLastLine(result, newline);
    if (!lines.empty() &&
        !Trim(text.substr(lines.back().Begin, lines.back().End - lines.back().Begin)).empty())
      result += newline; // a blank line between sections
    result += u"[";
    result += section;
    result += u"]" + newline;
    result += key;
    result += u"=";
    result += value;
    result += newline;
    return result;
  }

  for (std::size_t i = range->Header + 1; i < range->End; ++i) {
    const std::u16string_view line = text.substr(lines[i].Begin, lines[i].End - lines[i].Begin);
    const TParsedLine parsed = ParseLine(line, false);
    if (parsed.Kind != TParsedLine::Key || !SameName(parsed.Name, key))
      continue;
    // The key keeps its spelling and its indentation; the value after '=' is replaced.
    const std::size_t keyEnd = parsed.Name.data() - line.data() + parsed.Name.size();
    result = text.substr(0, lines[i].Begin);
    result += line.substr(0, keyEnd);
    result += u"=";
    result += value;
    result += text.substr(lines[i].End);
    return result;
  }

  // A missing key goes after the last line of its section that is not blank, so that blank lines
  // before the next section stay where they are.
  std::size_t after = range->Header;
  for (std::size_t i = range->Header + 1; i < range->End; ++i)
    if (!Trim(text.substr(lines[i].Begin, lines[i].End - lines[i].Begin)).empty())
      after = i;
  const std::size_t insertAt = lines[after].Next;
  result = text.substr(0, insertAt);
  if (insertAt == text.size()) // the section's last line may be the file's last, not ended
    EndLastLine(result, newline);
  result += key;
  result += u"=";
  result += value;
  result += newline;
  result += text.substr(insertAt);
  return result;
}

std::u16string TIniFile::ReadString(const std::u16string& section, const std::u16string& key,
                                    const std::u16string& defaultValue) const {
  try {
    bool exists = false;
    const std::u16string text = ReadAll(FFileName, exists);
    if (!exists)
      return defaultValue;
    return IniReadValue(text, section, key).value_or(defaultValue);
  } catch (...) {
    return defaultValue;
  }
}

void TIniFile::WriteString(const std::u16string& section, const std::u16string& key,
                           const std::u16string& value) {
  std::string path = ToUtf8(FFileName);
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  // A settings file reached through a link is rewritten where it lies; the link stays.
  if (exists) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  if (exists) {
    if (!S_ISREG(old.st_mode))
      throw EIniFileError("the settings file is not a file");
    // No write permission bit set is the read-only mark; it holds for the superuser too.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0)
      throw EIniFileError("the settings file is read-only");
  }
  bool readable = false;
  const std::u16string text = ReadAll(FFileName, readable);
  std::u16string updated;
  try {
    updated = IniWriteValue(text, section, key, value);
  } catch (const std::invalid_argument& e) {
    throw EIniFileError(e.what());
  }
  if (readable && updated == text)
    return;
  const std::string bytes = ToUtf8(updated);

  // A new name beside the file, created with the permissions a new file gets (the umask applies).
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0)
    throw EIniFileError("cannot create the settings file");
  bool ok = true;
  std::size_t written = 0;
  while (ok && written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      written += static_cast<std::size_t>(n);
  }
  if (ok && exists)
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok)
    ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    throw EIniFileError("cannot write the settings file");
  }
}

} // namespace quintaro
