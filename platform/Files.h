// SPDX-License-Identifier: GPL-3.0-or-later
// Files and directories: existence checks, directory search with masks, and file-name parts.
// Names are the program's 16-bit texts; they cross to the operating system as UTF-8.
#pragma once
#include "platform/Failure.h"
#include <cstdint>
#include <memory>
#include <string>

namespace quintaro {

constexpr char16_t PathDelim = u'/';
constexpr std::uint32_t faDirectory = 0x10;
constexpr std::uint32_t faAnyFile = 0x1FF;

struct TSearchRec {
  std::u16string Name;    // the entry's name, without its directory
  std::uint32_t Attr = 0; // faDirectory when the entry is a directory (after following links)
  struct TState;
  std::shared_ptr<TState> State;
};

// Searches the directory part of PathMask for entries whose names match its last part: '*' any
// run of characters, '?' one character, capitals and small letters alike. Every entry is reported,
// hidden ones included. 0 and the first entry, or non-zero when there is none.
int FindFirst(const std::u16string& pathMask, std::uint32_t attr, TSearchRec& rec);
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);

// True when the mask matches the name ('*', '?', without regard to case).
bool MatchesMask(std::u16string_view name, std::u16string_view mask);

bool FileExists(const std::u16string& name);      // an existing file, not a directory
bool DirectoryExists(const std::u16string& name); // an existing directory (links followed)
bool DeleteFile(const std::u16string& name);
// Opens a file for reading without ever blocking (a FIFO named like a photo would): only a
// regular file, or a link to one, is opened. The descriptor (close it), or -1 with the reason in
// Failure: NotFound, NotRegularFile, EmptyFile (no byte in it) or CannotRead.
int OpenForReading(const std::u16string& name, TFailure* failure);
// True when the user may create files in the directory (an existing one).
bool DirectoryWritable(const std::u16string& name);
// Creates the directory and every missing one above it, each readable only by the user (0700, as
// the XDG base directories want). True when the directory exists afterwards.
bool ForceDirectories(const std::u16string& name);

// The part after the last separator.
std::u16string ExtractFileName(const std::u16string& name);
// The part from the last '.' on, when no separator follows that dot; otherwise empty.
std::u16string ExtractFileExt(const std::u16string& name);
// The name with its extension replaced, or the extension appended when it has none.
std::u16string ChangeFileExt(const std::u16string& name, const std::u16string& ext);
// The part up to and including the last separator.
std::u16string ExtractFilePath(const std::u16string& name);

} // namespace quintaro
