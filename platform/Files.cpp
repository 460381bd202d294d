// SPDX-License-Identifier: GPL-3.0-or-later
// Files and directories over POSIX calls: directory search with masks, existence checks, name
// parts.
#include "platform/Files.h"
#include "platform/Text.h"
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>
#include <vector>

namespace quintaro {

struct TSearchRec::TState {
  DIR* Dir = nullptr;
  std::u16string Mask;
  std::uint32_t Attr = 0;

  TState() = default;
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;
  ~TState() {
    if (Dir)
      closedir(Dir);
  }
};

namespace {

// The code points of a text, each mapped by the simple upper-case mapping. A lone surrogate
// (the escape of an undecodable name byte) stays one code point of its own.
std::vector<UChar32> UpperCodePoints(std::u16string_view text) {
  std::vector<UChar32> points;
  points.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    UChar32 c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    points.push_back(u_toupper(c));
  }
  return points;
}

// The operating system's form of a name; false when it holds a NUL, which no path can.
bool SystemName(const std::u16string& name, std::string& out) {
  out = ToUtf8(name);
  return out.find('\0') == std::string::npos;
}

bool StatName(const std::u16string& name, struct stat& info) {
  std::string path;
  return SystemName(name, path) && !path.empty() && stat(path.c_str(), &info) == 0;
}

// Reads entries until one matches; 0 and the entry in rec, or an error number at the end.
int NextMatch(TSearchRec& rec) {
  TSearchRec::TState* state = rec.State.get();
  if (!state || !state->Dir)
    return ENOENT;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(state->Dir);
    if (!entry)
      return errno != 0 ? errno : ENOENT;
    std::u16string name = FromUtf8(entry->d_name);
    if (!MatchesMask(name, state->Mask))
      continue;

    bool isDirectory;
    if (entry->d_type == DT_DIR) {
      isDirectory = true;
    } else if (entry->d_type == DT_REG) {
      isDirectory = false;
    } else {
      // A link, or a file system that does not tell: ask, following links. A dangling link
      // is not a directory.
      struct stat info;
      isDirectory =
          fstatat(dirfd(state->Dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    // As the directory search has always done: directories only when they are asked for.
    if (isDirectory && !(state->Attr & faDirectory))
      continue;

    rec.Name = std::move(name);
    rec.Attr = isDirectory ? faDirectory : 0;
    return 0;
  }
}

} // namespace

int FindFirst(const std::u16string& pathMask, std::uint32_t attr, TSearchRec& rec) {
  FindClose(rec);
  const std::size_t slash = pathMask.rfind(PathDelim);
  const std::u16string directory =
      slash == std::u16string::npos ? std::u16string() : pathMask.substr(0, slash + 1);
  std::string path;
  if (!SystemName(directory.empty() ? u"." : directory, path))
    return ENOENT;

  DIR* dir = opendir(path.c_str());
  if (!dir)
    return errno != 0 ? errno : ENOENT;
  auto state = std::make_shared<TSearchRec::TState>();
  state->Dir = dir;
  state->Mask = slash == std::u16string::npos ? pathMask : pathMask.substr(slash + 1);
  state->Attr = attr;
  rec.State = std::move(state);
  const int result = NextMatch(rec);
  if (result != 0)
    FindClose(rec);
  return result;
}

int FindNext(TSearchRec& rec) {
  return NextMatch(rec);
}

void FindClose(TSearchRec& rec) {
  rec.State.reset();
}

bool MatchesMask(std::u16string_view name, std::u16string_view mask) {
  const std::vector<UChar32> n = UpperCodePoints(name);
  const std::vector<UChar32> m = UpperCodePoints(mask);
  // Greedy matching with one backtrack point: the last '*' seen and where in the name it
  // resumed. Linear in practice, never exponential.
  std::size_t i = 0, j = 0;
  std::size_t starMask = std::u16string_view::npos, starName = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == '?' || (m[j] != '*' && m[j] == n[i]))) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == '*') {
      starMask = j++;
      starName = i;
    } else if (starMask != std::u16string_view::npos) {
      j = starMask + 1;
      i = ++starName;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == '*')
    ++j;
  return j == m.size();
}

bool FileExists(const std::u16string& name) {
  struct stat info;
  return StatName(name, info) && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::u16string& name) {
  struct stat info;
  return StatName(name, info) && S_ISDIR(info.st_mode);
}

int OpenForReading(const std::u16string& name, TFailure* failure) {
  std::string path;
  if (!SystemName(name, path) || path.empty()) {
    SetFailure(failure, TFailureKind::NotFound);
    return -1;
  }
  // Non-blocking, so that opening a FIFO returns at once; the type is then checked on the open
  // file itself, so nothing can be swapped in between.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    SetFailure(failure, error == ENOENT ? TFailureKind::NotFound : TFailureKind::CannotRead,
               std::strerror(error));
    return -1;
  }
  struct stat info {};
  TFailureKind refused = TFailureKind::None;
  if (fstat(fd, &info) != 0)
    refused = TFailureKind::CannotRead;
  else if (!S_ISREG(info.st_mode))
    refused = TFailureKind::NotRegularFile;
  else if (info.st_size == 0)
    refused = TFailureKind::EmptyFile;
  if (refused != TFailureKind::None) {
    SetFailure(failure, refused);
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool DeleteFile(const std::u16string& name) {
  std::string path;
  return SystemName(name, path) && !path.empty() && unlink(path.c_str()) == 0;
}

bool DirectoryWritable(const std::u16string& name) {
  std::string path;
  return DirectoryExists(name) && SystemName(name, path) && access(path.c_str(), W_OK | X_OK) == 0;
}

bool ForceDirectories(const std::u16string& name) {
  std::string path;
  if (!SystemName(name, path) || path.empty())
    return false;
  // Each level in turn from the top; one that exists already (made by another process in the
  // meantime too) is fine.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string level = path.substr(0, end);
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    if (end == std::string::npos)
      break;
  }
  return DirectoryExists(name);
}

std::u16string ExtractFileName(const std::u16string& name) {
  const std::size_t slash = name.rfind(PathDelim);
  return slash == std::u16string::npos ? name : name.substr(slash + 1);
}

namespace {

// The position of the extension's dot, or npos when the last part of the name has none.
std::size_t ExtensionDot(const std::u16string& name) {
  const std::size_t last = name.find_last_of(u"./");
  return last != std::u16string::npos && name[last] == u'.' ? last : std::u16string::npos;
}

} // namespace

std::u16string ExtractFileExt(const std::u16string& name) {
  const std::size_t dot = ExtensionDot(name);
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

std::u16string ChangeFileExt(const std::u16string& name, const std::u16string& ext) {
  return name.substr(0, ExtensionDot(name)) + ext;
}

std::u16string ExtractFilePath(const std::u16string& name) {
  const std::size_t slash = name.rfind(PathDelim);
  return slash == std::u16string::npos ? std::u16string() : name.substr(0, slash + 1);
}

} // namespace quintaro
