// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a destination file without ever losing the old one: the new content goes to a
// temporary file in the same directory, which replaces the destination only when complete.
#pragma once
#include "platform/Failure.h"
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/types.h>

namespace quintaro {

class TSafeFile {
public:
  // Creates the temporary file beside Dest. Check IsOpen() before writing; when it is not open,
  // Failure() says why (CannotWrite, or WriteProtected for a destination without any write
  // permission bit, which is never replaced). OwnSource is the file the content was made from:
  // when it lies in Dest's directory under Dest's name in other capitals (photo.jpg becoming
  // photo.JPG) and no file has Dest's name exactly, the new file takes its place.
  explicit TSafeFile(const std::u16string& dest, const std::u16string& ownSource = {});
  ~TSafeFile(); // removes the temporary file unless Commit succeeded
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  bool IsOpen() const { return Stream != nullptr; }
  std::FILE* File() { return Stream; }
  // Flushes and closes the temporary file and renames it over the destination (or over the own
  // source named in other capitals, which then gets the destination's name). The replaced file's
  // permission bits, and its group where the user may set it, pass to the new one. False (and
  // nothing changed) on failure, with Failure() saying why.
  bool Commit();
  // Asks Commit to give the new file this modification time, to the nanosecond, once its last
  // byte is written and before it takes the destination's place, so that the destination never
  // shows the time of the run. Where the file system refuses, Commit goes on all the same and
  // TimeFailure() says why (DateNotKept).
  void KeepModificationTime(const timespec& time);
  const TFailure& TimeFailure() const { return FTimeFailure; }
  const std::string& TemporaryName() const { return TempName; }
  const TFailure& Failure() const { return FFailure; }

  // The mark in every temporary name; listing masks ending in an extension never match it.
  static constexpr const char* Marker = ".quintaro-partial-";

private:
  void SetTime();

  std::string DestName;
  std::string Replaced; // the existing file the new one replaces, or empty for a new name
  std::string TempName;
  std::FILE* Stream = nullptr;
  bool Committed = false;
  bool KeepTime = false;
  timespec ModificationTime{};
  TFailure FFailure;
  TFailure FTimeFailure;
};

} // namespace quintaro
