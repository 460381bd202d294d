// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a run as JSON Lines.
#include "batch/ReportFile.h"
#include "batch/Texts.h"
#include "platform/Text.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quintaro {

namespace {

void AppendEscape(std::string& out, unsigned code) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", code);
  out += escape;
}

} // namespace

std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  std::size_t run = 0; // start of the characters not yet written
  auto flush = [&](std::size_t end) {
    if (end > run)
      out += ToUtf8(text.substr(run, end - run));
    run = end;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i; // a pair: one character, written as UTF-8
      continue;
    }
    if (c >= 0x20 && c != u'"' && c != u'\\' && !high && !low)
      continue;
    flush(i);
    run = i + 1;
    switch (c) {
    case u'"':
      out += "\\\"";
      break;
    case u'\\':
      out += "\\\\";
      break;
    case u'\n':
      out += "\\n";
      break;
    case u'\r':
      out += "\\r";
      break;
    case u'\t':
      out += "\\t";
      break;
    default:
      AppendEscape(out, c); // other control characters, and lone surrogates (raw bytes)
    }
  }
  flush(text.size());
  out += '"';
  return out;
}

std::string ReportLine(const TBatchFile& file, const TFileOutcome& outcome) {
  const TConvertResult& result = outcome.Result;
  const bool converted = result.Converted();
  std::u16string reason;
  if (!converted)
    reason = ReasonText(result.Failure, false);
  for (const TFailure& warning : converted ? result.Warnings : std::vector<TFailure>{})
    reason += (reason.empty() ? u"" : u"; ") + ReasonText(warning, false);
  const char* status = !converted                ? "failed"
                       : result.Warnings.empty() ? "converted"
                                                 : "converted with warnings";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%u.%03u", outcome.Milliseconds / 1000,
                outcome.Milliseconds % 1000);
  std::string line = "{\"source\": " + JsonString(file.Path) + ", \"destination\": ";
  line += file.Target.empty() ? "null" : JsonString(file.Target);
  line += ", \"status\": \"";
  line += status;
  line += "\", \"reason\": ";
  line += reason.empty() ? "null" : JsonString(reason);
  line += ", \"seconds\": ";
  line += seconds;
  if (converted)
    line += ", \"width\": " + std::to_string(result.Width) +
            ", \"height\": " + std::to_string(result.Height);
  else
    line += ", \"width\": null, \"height\": null";
  // The quality written: null for the lossless formats, which take none, and for a failure.
  line += ", \"quality\": ";
  line += converted && result.Quality > 0 ? std::to_string(result.Quality) : "null";
  line += "}\n";
  return line;
}

TReportFile::~TReportFile() {
  if (FDescriptor >= 0)
    close(FDescriptor);
}

bool TReportFile::Open(const std::u16string& path, std::string& error) {
  FDescriptor = open(ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (FDescriptor < 0)
    error = std::strerror(errno);
  return FDescriptor >= 0;
}

bool TReportFile::Write(std::string_view line) {
  // One call writes the whole line; a second is needed only when the first was cut short (a full
  // disk), and then the line is already broken.
  while (!line.empty()) {
    const ssize_t written = write(FDescriptor, line.data(), line.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    line.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

} // namespace quintaro
