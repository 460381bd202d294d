// SPDX-License-Identifier: GPL-3.0-or-later
// Trees, lists and shards of photos, and the directories their results are written into.
#include "batch/Selection.h"
#include "platform/Files.h"
#include "platform/Stop.h"
#include "platform/Text.h"
#include "toolz/Toolz.h"
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

namespace quintaro {

namespace {

// ReadDirectory skips names holding a carriage return or line feed, so no photo listed from a tree
// has one in its path.
bool HasLineBreak(const std::u16string& name) {
  return name.find_first_of(u"\r\n") != std::u16string::npos;
}

bool MatchesAny(const std::u16string& name, const std::vector<std::u16string>& masks) {
  return std::any_of(masks.begin(), masks.end(),
                     [&](const std::u16string& mask) { return MatchesMask(name, mask); });
}

// A photo found at a path relative to the source directory.
TBatchFile FileAt(const TBatchEntries& e, std::u16string path) {
  // Target keeps the photo's subdirectories, so "2024/IMG_1.jpg" written as JPEG gives a Target of
  // "2024/IMG_1.JPG" under the destination directory; those directories are only made later, by
  // MakeTargetDirectories.
  TBatchFile file;
  file.Source = WithTrailingBackslash(e.Source) + path;
  file.Target = TargetName(path, ResultFormat(e));
  file.Destination = WithTrailingBackslash(e.Destination) + file.Target;
  file.Path = std::move(path);
  return file;
}

TBatchFile RefusedAt(const TBatchEntries& e, std::u16string path, TFailureKind kind,
                     std::string detail = {}) {
  TBatchFile file;
  // A path that starts with '/' is kept as it was listed; any other path is taken under the source
  // directory. Target stays empty, so ReportLine writes null as the destination.
  file.Source = path.starts_with(u'/') ? path : WithTrailingBackslash(e.Source) + path;
  file.Path = std::move(path);
  file.Refused = {kind, std::move(detail)};
  return file;
}

using TDirectoryId = std::pair<dev_t, ino_t>;

// What one directory holds: the names of its photos and of its subdirectories (not yet sorted)
// with their ids.
struct TDirectoryEntries {
  std::vector<std::u16string> Photos;
  std::vector<std::pair<std::u16string, TDirectoryId>> Directories;
  int Error = 0; // errno when the directory could not be read
};

// Entries are looked up with fstatat on the open directory's descriptor. A link whose target
// cannot be looked up, and any entry that is not a directory, goes on to the mask test like a
// file. Subdirectories are kept with their device and inode so that ListTree can recognise them.
TDirectoryEntries ReadDirectory(const std::string& path, const std::vector<std::u16string>& masks) {
  TDirectoryEntries found;
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    found.Error = errno;
    return found;
  }
  const int fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const char* raw = entry->d_name;
    if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
      continue;
    std::u16string name = FromUtf8(raw);
    if (HasLineBreak(name))
      continue;
    // A link is looked at itself: one to a directory is not followed, one to a file is a photo.
    struct stat st {};
    if (fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue; // gone since the directory was read
    if (S_ISDIR(st.st_mode)) {
      found.Directories.push_back({std::move(name), {st.st_dev, st.st_ino}});
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat target {};
      if (fstatat(fd, raw, &target, 0) == 0 && S_ISDIR(target.st_mode))
        continue;
    }
    if (MatchesAny(name, masks))
      found.Photos.push_back(std::move(name));
  }
  closedir(dir);
  return found;
}

// Sorts names by the linguistic order of their full paths, as one directory's listing is sorted.
void SortNames(std::vector<std::u16string>& names, const std::u16string& directory) {
  // All the names share one directory prefix, so sorting the full paths and then cutting the
  // prefix off orders the names as SortStrings orders that directory's paths.
  TStringArray paths;
  paths.reserve(names.size());
  for (const std::u16string& name : names)
    paths.push_back(directory + name);
  SortStrings(paths);
  for (std::size_t i = 0; i < names.size(); ++i)
    names[i] = paths[i].substr(directory.size());
}

} // namespace

// Lists the tree depth first: a directory's photos, then each subdirectory in full, in sorted
// order. A subdirectory that has the destination's device and inode is not entered. An id already
// seen, the source itself included, is listed only once. A stop request ends the listing early,
// and the photos found so far are still settled.
std::vector<TBatchFile> ListTree(const TBatchEntries& e) {
  const std::vector<std::u16string> masks = SourceMasks(e.ReadBMP);
  const std::u16string base = WithTrailingBackslash(e.Source);
  struct stat st {};
  TDirectoryId destination{0, 0};
  bool haveDestination = stat(ToUtf8(e.Destination).c_str(), &st) == 0;
  if (haveDestination)
    destination = {st.st_dev, st.st_ino};
  std::set<TDirectoryId> seen;
  if (stat(ToUtf8(base).c_str(), &st) == 0)
    seen.insert({st.st_dev, st.st_ino});

  std::vector<TBatchFile> files;
  // Directories still to list, relative to the source ("" for itself, else ending in '/'); the
  // next one is at the back, so that a directory's subdirectories come in their order.
  std::vector<std::u16string> pending = {u""};
  while (!pending.empty() && !StopRequested()) {
    const std::u16string relative = std::move(pending.back());
    pending.pop_back();
    TDirectoryEntries found = ReadDirectory(ToUtf8(base + relative), masks);
    if (found.Error != 0) {
      // A directory that has vanished since it was listed (ENOENT) is passed over silently. Any
      // other error becomes a refused entry, named "." when it is the source directory itself.
      if (found.Error != ENOENT)
        files.push_back(RefusedAt(e, relative.empty() ? u"." : relative, TFailureKind::CannotRead,
                                  std::strerror(found.Error)));
      continue;
    }
    SortNames(found.Photos, base + relative);
    for (std::u16string& name : found.Photos)
      files.push_back(FileAt(e, relative + name));
    std::vector<std::u16string> directories;
    for (auto& [name, id] : found.Directories) {
      if (haveDestination && id == destination)
        continue;
      if (!seen.insert(id).second)
        continue;
      directories.push_back(std::move(name));
    }
    SortNames(directories, base + relative);
    // The subdirectories are pushed in reverse so the first in order is popped first: with a/ and
    // b/, b/ is pushed, then a/, and everything below a/ is listed before b/.
    for (auto d = directories.rbegin(); d != directories.rend(); ++d)
      pending.push_back(relative + *d + PathDelim);
  }
  SettleTargetNames(e, files);
  return files;
}

// Empty entries are dropped. Without NUL separators, a trailing carriage return is cut off, so
// "a\r\n\nb" gives {"a", "b"}; in that mode a path cannot contain a line feed.
std::vector<std::string> SplitList(std::string_view bytes, bool nulSeparated) {
  std::vector<std::string> paths;
  const char separator = nulSeparated ? '\0' : '\n';
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find(separator, start);
    if (end == std::string_view::npos)
      end = bytes.size();
    std::string_view path = bytes.substr(start, end - start);
    if (!nulSeparated && path.ends_with('\r'))
      path.remove_suffix(1);
    if (!path.empty())
      paths.emplace_back(path);
    start = end + 1;
  }
  return paths;
}

std::vector<TBatchFile> ListPaths(const TBatchEntries& e, const std::vector<std::string>& paths) {
  const std::vector<std::u16string> masks = SourceMasks(e.ReadBMP);
  std::string maskList;
  for (const std::u16string& mask : masks)
    maskList += (maskList.empty() ? "" : ", ") + ToUtf8(mask);
  std::vector<TBatchFile> files;
  std::unordered_set<std::u16string> taken;
  for (const std::string& listed : paths) {
    std::u16string text = FromUtf8(listed);
    // Duplicates are dropped twice: once by the text as listed, and again at the check below by
    // the path the text reduces to.
    if (!taken.insert(text).second)
      continue;
    if (text.starts_with(PathDelim)) {
      files.push_back(RefusedAt(e, std::move(text), TFailureKind::AbsolutePath));
      continue;
    }
    // The parts, with "." and empty ones dropped and each ".." taking the one before it away;
    // the file opened is the one these name, never one a ".." through a link would reach.
    std::vector<std::u16string> parts;
    bool outside = false;
    // The reduction only looks at the text and never at the disk: "a/../b/./c.jpg" becomes
    // "b/c.jpg", while "../x.jpg" pops past the source and is refused.
    for (const std::u16string& part : SplitText(text, std::u16string(1, PathDelim))) {
      if (part.empty() || part == u".")
        continue;
      if (part != u"..")
        parts.push_back(part);
      else if (parts.empty())
        outside = true;
      else
        parts.pop_back();
    }
    if (outside) {
      files.push_back(RefusedAt(e, std::move(text), TFailureKind::OutsideSource));
      continue;
    }
    std::u16string path;
    for (const std::u16string& part : parts)
      path = AppendWithSeparator(path, part, std::u16string(1, PathDelim));
    // The reduced path is only checked when it differs from the text, because the text was
    // inserted above and would otherwise count as its own duplicate.
    if (path != text && !taken.insert(path).second)
      continue;
    // A text that reduces to nothing, such as "." or "a/..", has no name to match, so it is
    // refused along with names that fit no mask.
    if (parts.empty() || !MatchesAny(parts.back(), masks)) {
      files.push_back(RefusedAt(e, std::move(text), TFailureKind::NotPhotoName, maskList));
      continue;
    }
    files.push_back(FileAt(e, std::move(path)));
  }
  SettleTargetNames(e, files);
  return files;
}

// Reads "index/count", for example "2/4". Each number is limited to 18 digits so that value * 10
// cannot overflow 64 bits. Index must be below count, which also rejects a count of 0. On failure,
// shard is left as it was.
bool ParseShard(const std::u16string& text, TShard& shard) {
  const std::size_t slash = text.find(u'/');
  if (slash == std::u16string::npos)
    return false;
  auto number = [](std::u16string_view digits, std::uint64_t& value) {
    if (digits.empty() || digits.size() > 18)
      return false;
    value = 0;
    for (const char16_t c : digits) {
      if (c < u'0' || c > u'9')
        return false;
      value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return true;
  };
  TShard parsed;
  const std::u16string_view all = text;
  if (!number(all.substr(0, slash), parsed.Index) || !number(all.substr(slash + 1), parsed.Count) ||
      parsed.Index >= parsed.Count)
    return false;
  shard = parsed;
  return true;
}

// This is the 64-bit FNV-1a hash with its standard offset basis and prime; each byte is taken as
// unsigned.
std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool InShard(const TBatchFile& file, const TShard& shard) {
  // The shard depends only on the UTF-8 bytes of the relative Path, so every run puts a photo in
  // the same shard whatever the rest of the list holds. With a count of 4, each photo falls in
  // exactly one of shards 0 to 3.
  return Fnv1a64(ToUtf8(file.Path)) % shard.Count == shard.Index;
}

void KeepShard(std::vector<TBatchFile>& files, const TShard& shard) {
  std::erase_if(files, [&](const TBatchFile& file) { return !InShard(file, shard); });
}

// Makes the target's directories one level at a time under the destination, which must already
// exist or realpath fails with CannotWrite. For "2024/01/IMG.JPG" it makes "2024", then "2024/01";
// a target with no directory part makes nothing.
TFailure MakeTargetDirectories(const std::u16string& destination, const std::u16string& target) {
  const std::u16string directories = ExtractFilePath(target);
  if (directories.empty())
    return {};
  char resolved[PATH_MAX];
  if (!realpath(ToUtf8(destination).c_str(), resolved))
    return {TFailureKind::CannotWrite, std::strerror(errno)};
  const std::string root = resolved;
  // When the root is "/" it is used as it is, so the prefix tested is never "//".
  const std::string inside = root == "/" ? root : root + "/";
  std::string path = ToUtf8(WithTrailingBackslash(destination));
  for (const std::u16string& part : SplitText(directories, std::u16string(1, PathDelim))) {
    if (part.empty())
      continue;
    path += ToUtf8(part);
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
      return {TFailureKind::CannotWrite, std::strerror(errno)};
    if (!realpath(path.c_str(), resolved))
      return {TFailureKind::CannotWrite, std::strerror(errno)};
    // Each level is resolved after it is made. A level that is a link leading outside the
    // destination fails with OutsideDestination, and its resolved path is given as the detail.
    if (!std::string_view(resolved).starts_with(inside))
      return {TFailureKind::OutsideDestination, resolved};
    struct stat st {};
    // An existing entry (EEXIST) is accepted only if it resolves to a directory.
    if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
      return {TFailureKind::CannotWrite, std::strerror(ENOTDIR)};
    path += '/';
  }
  return {};
}

} // namespace quintaro
