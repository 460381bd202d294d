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

// The one other entry of Dir whose name is Name in other capitals, or empty when there is none
// or more than one (then it is not clear which file the destination stands for).
std::string OtherCaseEntry(const std::string& dir, const std::string& name) {
  const std::u16string wanted = UpperCase(FromUtf8(name));
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d)
    return {};
  std::string found;
  int count = 0;
  while (dirent* entry = readdir(d)) {
    const std::string entryName = entry->d_name;
    if (entryName == name)
      continue;
    if (UpperCase(FromUtf8(entryName)) == wanted) {
      found = entryName;
      ++count;
    }
  }
  closedir(d);
  return count == 1 ? found : std::string();
}

} // namespace

TSafeFile::TSafeFile(const std::u16string& dest) : DestName(ToUtf8(dest)) {
  std::string dir, name;
  SplitPath(DestName, dir, name);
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
      return;
    }
    Stream = fdopen(fd, "wb");
    if (!Stream) {
      close(fd);
      unlink(candidate.c_str());
      return;
    }
    TempName = std::move(candidate);
    return;
  }
}

TSafeFile::~TSafeFile() {
  if (Stream)
    std::fclose(Stream);
  if (!Committed && !TempName.empty())
    unlink(TempName.c_str());
}

bool TSafeFile::Commit() {
  if (!Stream)
    return false;
  // On the disk before it takes the destination's place: after a power failure the destination
  // is then the old file or the new one, never a new name over data that was never written.
  const bool written =
      std::fflush(Stream) == 0 && !std::ferror(Stream) && fsync(fileno(Stream)) == 0;
  const bool closed = std::fclose(Stream) == 0;
  Stream = nullptr;
  if (!written || !closed)
    return false;

  std::string dir, name;
  SplitPath(DestName, dir, name);
  struct stat st {};
  std::string otherCase;
  if (lstat(DestName.c_str(), &st) != 0)
    otherCase = OtherCaseEntry(dir, name);

  if (otherCase.empty()) {
    if (rename(TempName.c_str(), DestName.c_str()) != 0)
      return false;
    Committed = true;
    return true;
  }
  // The file that has the destination's name in other capitals is replaced in place first, and
  // only then given the destination's name: a run killed in between leaves the new picture under
  // the old name, never the old file and the new one side by side (which a later run would take
  // for two photos). Were the second rename to fail, the picture is written all the same.
  const std::string other = dir + otherCase;
  if (rename(TempName.c_str(), other.c_str()) != 0)
    return false;
  Committed = true;
  rename(other.c_str(), DestName.c_str());
  return true;
}

} // namespace quintaro
