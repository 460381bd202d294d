// SPDX-License-Identifier: GPL-3.0-or-later
// The photos a batch takes besides those of one directory: a whole tree, or the paths of a list;
// the share of them that one of several runs converts; and the directories a result is written
// into, kept inside the destination directory.
#pragma once
#include "batch/Batch.h"
#include "platform/Failure.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quintaro {

// The photos of the source directory and of every directory below it: a directory's own photos
// in the user's linguistic order, then its subdirectories one after another in that order, each
// in the same way. Each result goes to the same relative directory under the destination. Left
// out: the destination directory when it lies in the source (and all below it); links to
// directories (every directory of the tree is reached by its own path, once; links to photos
// are photos); a directory met before (by device and inode, as a bind mount of a parent is);
// names holding CR or LF, as in one directory. A directory below the source that cannot be read
// is a failure of its own, so that no photo goes missing unseen.
std::vector<TBatchFile> ListTree(const TBatchEntries& entries);

// The paths of a list: one a line (a CR before the LF is dropped, so lists made with CR LF
// work), or with NulSeparated one before each NUL; empty ones are skipped.
std::vector<std::string> SplitList(std::string_view bytes, bool nulSeparated);

// The listed photos, in the list's order, each once. A path is relative to the source directory,
// its bytes taken as they are (names that are not UTF-8 too); empty and "." parts are dropped and
// ".." takes away the part before it. Refused without being read (TBatchFile::Refused): an
// absolute path, one whose ".." climbs out of the source directory, a name that is not one of
// the kind read (SourceMasks).
std::vector<TBatchFile> ListPaths(const TBatchEntries& entries,
                                  const std::vector<std::string>& paths);

// Shard K of N.
struct TShard {
  std::uint64_t Index = 0, Count = 1;
};
// "K/N" in decimal digits with 0 <= K < N; false for anything else.
bool ParseShard(const std::u16string& text, TShard& shard);
// FNV-1a, 64 bits: offset basis 0xcbf29ce484222325, prime 0x100000001b3, one byte at a time.
std::uint64_t Fnv1a64(std::string_view bytes);
// True when the photo belongs to the shard: FNV-1a 64 of the UTF-8 bytes of its path relative to
// the source directory (TBatchFile::Path), modulo N, is K. The path alone decides, so runs that
// list the tree at different moments still share it out without a photo twice or none.
bool InShard(const TBatchFile& file, const TShard& shard);
void KeepShard(std::vector<TBatchFile>& files, const TShard& shard);

// Makes the directories of a result's path relative to the destination directory (mode 0777
// less the umask), one after another, each checked as soon as it is reached to lie inside the
// destination's real path: a link inside the destination cannot lead a result, or a directory
// made for it, out of it. None, or why the result cannot be written there.
TFailure MakeTargetDirectories(const std::u16string& destination, const std::u16string& target);

} // namespace quintaro
