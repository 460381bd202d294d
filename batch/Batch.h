// SPDX-License-Identifier: GPL-3.0-or-later
// The batch both front ends drive: the entries, their checks, the same-directory test, the list
// of photos and their target names, the loop that converts them (one or several at once), each
// photo's result and the data of the final report. No Qt and no terminal here: the window and
// quintaro-batch only ask and show.
#pragma once
#include "platform/Services.h"
#include "resample/ImageFile.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quintaro {

// What the user entered, as typed.
struct TBatchEntries {
  std::u16string Source, Destination, Size, Quality;
  bool ReadBMP = false, WriteBMP = false;
  bool StripMetadata = false, NoEnlarge = false;
  bool KeepDates = false;         // each result gets its photo's modification time
  bool IncludeSubfolders = false; // the photos of the whole tree below Source (ListTree)
  TWriteFormat WriteFormat = TWriteFormat::JPEG; // the results' format, unless WriteBMP
  std::uint64_t MaxBytes = 0; // the largest JPEG, WebP or AVIF result in bytes; 0: no limit
};

// Reads a largest file size: digits, then K (1000) or M (1000000) in either case, or nothing
// (bytes). False for anything else, for 0 and for a number of bytes beyond 64 bits.
bool ParseMaxBytes(const std::u16string& text, std::uint64_t& bytes);

// The format the results are written in: BMP when WriteBMP, otherwise WriteFormat.
TWriteFormat ResultFormat(const TBatchEntries& entries);

// The four checks, in their order; the first that fails is the one named.
enum class TEntryError { None, Source, Destination, Size, Quality };
TEntryError CheckEntries(const TBatchEntries& entries);

// True when the two texts name one directory: the same text, or one directory on disk (the same
// device and inode), as "photos", "photos/", "./photos" and a link to it all do.
bool SameDirectory(const std::u16string& a, const std::u16string& b);
// True when the batch would write over its own photos and must ask first: one directory, and
// results named as the photos read are (BMP over BMP, JPEG over JPEG, PNG over PNG).
bool AsksOverwrite(const TBatchEntries& entries);

// One photo of the batch: the file read and the file written.
struct TBatchFile {
  std::u16string Source, Destination;
  // The photo's path relative to the source directory ("2024/01/IMG_1.JPG"; the name alone in
  // one directory) and its result's relative to the destination directory. The directories of
  // Target are made, and checked to lie inside the destination directory, before writing.
  std::u16string Path, Target;
  // Why the photo is refused without being read (a listed path that leads out of the source),
  // or None.
  TFailure Refused;
};
// The masks of the files the batch reads: *.BMP, or every name of the photo formats read.
std::vector<std::u16string> SourceMasks(bool readBMP);
// A photo's result name: its path with the extension of the format written (.JPG, .WEBP, .AVIF,
// .PNG or .BMP).
std::u16string TargetName(const std::u16string& path, TWriteFormat format);
// The photos of the source directory in the user's linguistic order, with their target names:
// the file's own name with the result's extension, in the destination directory, settled as
// SettleTargetNames says.
std::vector<TBatchFile> ListBatch(const TBatchEntries& entries);
// The photos the entries name: those of the source directory (ListBatch) or, with
// IncludeSubfolders, of its whole tree (ListTree).
std::vector<TBatchFile> ListEntries(const TBatchEntries& entries);
// One result name, one photo. Two photos whose results would have one name in one directory (in
// any capitals: IMG_1.jpg, IMG_1.jpeg, IMG_1.JPG) each get a result of their own: the first in
// the list's order keeps the plain name, every later one gets its whole name with the result's
// extension added (IMG_1.jpeg.JPG), and so on until the name is free. A result never takes the
// name of another photo of the list either (directories compared on disk, so that a batch in
// place never writes over another of its photos); photo.jpg may still become its own photo.JPG.
// Decided on the whole list, before a shard keeps its part, so that every run names a photo alike.
// Every lister calls it; refused photos are left alone.
void SettleTargetNames(const TBatchEntries& entries, std::vector<TBatchFile>& files);
// The conversion's options from the entries (which have passed the checks).
TConvertOptions ConvertOptionsOf(const TBatchEntries& entries);

// One photo's end: its result and the milliseconds it took (32-bit tick arithmetic).
struct TFileOutcome {
  TConvertResult Result;
  std::uint32_t Milliseconds = 0;
  bool Done = false; // false when the batch ended before this photo was converted
};

// The data of the final report.
struct TBatchReport {
  std::size_t Count = 0;            // photos listed
  std::size_t Converted = 0;        // written, with or without warnings
  std::vector<std::size_t> Failed;  // photos not converted (by their number in the list)
  std::vector<std::size_t> Damaged; // converted, with a warning that the picture is not whole
  // Converted, with a note that a block of camera data was left out (a photo may be in both).
  std::vector<std::size_t> DataLeftOut;
  // Converted whole, with a warning that a request was not met (the file date, the byte limit).
  std::vector<std::size_t> RequestsNotMet;
  bool Stopped = false; // the batch was stopped before its end
  std::size_t Jobs = 1;
  std::uint32_t SumMilliseconds = 0;  // every photo's time added up, wrapping as the ticks do
  std::uint32_t WallMilliseconds = 0; // from the first photo's start to the last one's end
  // Seconds per photo: one at a time, the sum of the photos' times over their number; several at
  // once, the wall time over the number (the sum would count the overlapping times twice).
  long double AverageSeconds() const;
};

// How a batch is run and watched. Every hook is called on the thread that converts the photo.
struct TBatchHooks {
  std::size_t Jobs = 1; // photos converted at once
  // The window that receives photo N's status messages; 0 (or no hook) posts nothing.
  std::function<HWND(std::size_t)> WindowFor;
  std::function<void(std::size_t)> Started;
  std::function<void(std::size_t, const TFileOutcome&)> Finished;
};

// Converts every listed photo, as many at once as Hooks.Jobs says (one: on the calling thread, in
// the list's order, with ImageIndex and ImageCount set as the display reads them). With several
// at once the memory budget is shared out between them; a photo too large for its share is
// converted again after the others, alone, with the whole budget, and fails only when that is
// not enough. A stop request (RequestStop) abandons the photos in work and starts no other.
TBatchReport RunBatch(const TBatchEntries& entries, const std::vector<TBatchFile>& files,
                      std::vector<TFileOutcome>& outcomes, const TBatchHooks& hooks = {});

} // namespace quintaro
