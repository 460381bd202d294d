// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a destination through a temporary file that replaces it only when complete.
#include "platform/SafeFile.h"
#include "platform/Locale.h"
#include "platform/Text.h"
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quintaro {

namespace {

// Directory part (with its '/') and name part of a UTF-8 path.
void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  const auto slash = path.rfind('/');
  dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSuffix() {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937_64 random(std::random_device{}() ^ static_cast<std::uint64_t>(getpid())
                                                                   << 32);
  std::string suffix;
  for (int i = 0; i < 8; ++i)
    suffix += digits[random() % 36];
  return suffix;
}

// True when A and B are one name in other capitals (and not the same name).
bool OtherCapitals(const std::string& a, const std::string& b) {
  return a != b && UpperCase(FromUtf8(a)) == UpperCase(FromUtf8(b));
}

std::string SystemError() {
  return std::strerror(errno);
}

} // namespace

TSafeFile::TSafeFile(const std::u16string& dest, const std::u16string& ownSource)
    : DestName(ToUtf8(dest)) {
  std::string dir, name;
  SplitPath(DestName, dir, name);
  // The file the result will replace: the destination itself, or else the source it was made
  // from when that is the destination's own name in other capitals in the same directory.
  struct stat existing {};
  if (stat(DestName.c_str(), &existing) == 0) {
    Replaced = DestName;
  } else if (!ownSource.empty()) {
    std::string sourceDir, sourceName;
    SplitPath(ToUtf8(ownSource), sourceDir, sourceName);
    struct stat sourceDirInfo {
    }, destDirInfo{};
    if (OtherCapitals(sourceName, name) &&
        stat(sourceDir.empty() ? "." : sourceDir.c_str(), &sourceDirInfo) == 0 &&
        stat(dir.empty() ? "." : dir.c_str(), &destDirInfo) == 0 &&
        sourceDirInfo.st_dev == destDirInfo.st_dev && sourceDirInfo.st_ino == destDirInfo.st_ino &&
        stat((dir + sourceName).c_str(), &existing) == 0)
      Replaced = dir + sourceName;
  }
  if (!Replaced.empty() && S_ISREG(existing.st_mode) &&
      (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    // A write-protected photo is kept: the user said it is not to be changed.
    FFailure = {TFailureKind::WriteProtected, {}};
    return;
  }
  // Keep the temporary name within the 255 bytes a name may have.
  if (name.size() > 200)
    name.resize(200);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = dir + name + Marker + RandomSuffix();
    // 0666 less the umask: the permissions a newly created file gets.
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      FFailure = {TFailureKind::CannotWrite, SystemError()};
      return;
    }
    if (!Replaced.empty() && S_ISREG(existing.st_mode)) {
      // The replaced file's permissions and group pass to its replacement; a group the user may
      // not give is left as it comes.
      if (fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
      }
      fchmod(fd, existing.st_mode & 07777);
    }
    Stream = fdopen(fd, "wb");
    if (!Stream) {
      FFailure = {TFailureKind::CannotWrite, SystemError()};
      close(fd);
      unlink(candidate.c_str());
      return;
    }
    TempName = std::move(candidate);
    return;
  }
  FFailure = {TFailureKind::CannotWrite, "no free temporary name"};
}

TSafeFile::~TSafeFile() {
  if (Stream)
    std::fclose(Stream);
  if (!Committed && !TempName.empty())
    unlink(TempName.c_str());
}

void TSafeFile::KeepModificationTime(const timespec& time) {
  KeepTime = true;
  ModificationTime = time;
}

void TSafeFile::SetTime() {
  // The access time is left as the file has it: only the modification time is the photo's.
  const timespec times[2] = {{0, UTIME_OMIT}, ModificationTime};
  if (futimens(fileno(Stream), times) != 0)
    FTimeFailure = {TFailureKind::DateNotKept, SystemError()};
}

bool TSafeFile::Commit() {
  if (!Stream)
    return false;
  // On the disk before it takes the destination's place: after a power failure the destination
  // is then the old file or the new one, never a new name over data that was never written. The
  // kept time is set after the last write (a write would make it now again) and before the
  // sync, which then takes it to the disk with the data.
  const bool flushed = std::fflush(Stream) == 0 && !std::ferror(Stream);
  if (flushed && KeepTime)
    SetTime();
  const bool written = flushed && fsync(fileno(Stream)) == 0;
  const int writeError = errno;
  const bool closed = std::fclose(Stream) == 0;
  Stream = nullptr;
  if (!written || !closed) {
    FFailure = {TFailureKind::CannotWrite, std::strerror(written ? errno : writeError)};
    return false;
  }

  if (Replaced.empty() || Replaced == DestName) {
    if (rename(TempName.c_str(), DestName.c_str()) != 0) {
      FFailure = {TFailureKind::CannotWrite, SystemError()};
      return false;
    }
    Committed = true;
    return true;
  }
  // The own source under the destination's name in other capitals is replaced in place first,
  // and only then given the destination's name: a run killed in between leaves the new picture
  // under the old name, never the old file and the new one side by side (which a later run
  // would take for two photos). Were the second rename to fail, the picture is written all the
  // same.
  if (rename(TempName.c_str(), Replaced.c_str()) != 0) {
    FFailure = {TFailureKind::CannotWrite, SystemError()};
    return false;
  }
  Committed = true;
  rename(Replaced.c_str(), DestName.c_str());
  return true;
}

} // namespace quintaro
