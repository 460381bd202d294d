// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a run as JSON Lines: one line per photo as it finishes, appended to a file that
// several runs may share.
#pragma once
#include "batch/Batch.h"
#include <string>
#include <string_view>

namespace quintaro {

// A program text as a JSON string, quotes included. Characters are written as UTF-8 and control
// characters escaped; a byte of a file name that is not UTF-8 (held as U+DC80..U+DCFF) is written
// as the escape \udc80..\udcff, which Python's json and os.fsencode turn back into that byte.
std::string JsonString(std::u16string_view text);

// One photo's line, ending in a line feed:
//   {"source": ..., "destination": ..., "status": ..., "reason": ..., "seconds": ...,
//    "width": ..., "height": ...}
// source is the photo's path relative to the source directory (or the path as listed, when it
// was refused); destination its result's relative to the destination directory, or null when
// there is none. status is "converted", "converted with warnings" or "failed"; reason the
// English text of the failure, or of the warnings joined by "; ", or null; seconds the time the
// photo took; width and height the result's size, null when it failed.
std::string ReportLine(const TBatchFile& file, const TFileOutcome& outcome);

// A report file opened for appending. Each line goes out in one write() on a descriptor opened
// with O_APPEND, so lines of several threads or processes on one machine never mix. (On NFS,
// O_APPEND is not atomic between machines: give each machine its own file.)
class TReportFile {
public:
  TReportFile() = default;
  TReportFile(const TReportFile&) = delete;
  TReportFile& operator=(const TReportFile&) = delete;
  ~TReportFile();
  // Opens, creating the file (mode 0666 less the umask) when it does not exist; false with the
  // system's reason in Error.
  bool Open(const std::u16string& path, std::string& error);
  bool IsOpen() const { return FDescriptor >= 0; }
  // Appends one line; false when it could not be written whole.
  bool Write(std::string_view line);

private:
  int FDescriptor = -1;
};

} // namespace quintaro
