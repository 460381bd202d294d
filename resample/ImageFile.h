// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion of one image file.
#pragma once
#include "formats/PhotoFormat.h"
#include "platform/Failure.h"
#include "platform/Services.h"
#include <cstdint>
#include <string>
#include <vector>

namespace quintaro {

// The size of the result for a source of W x H and a longer side of Size.
void TargetSize(int width, int height, std::int32_t size, int& targetWidth, int& targetHeight);

// What a conversion is asked to do besides reading and writing the file types its names give.
struct TConvertOptions {
  std::int32_t Size = 0;      // the longer side of the result, in pixels
  int Quality = 80;           // JPEG, WebP and AVIF quality, 1 to 100
  bool StripMetadata = false; // results get no EXIF, XMP, IPTC or comment (the profile stays)
  bool NoEnlarge = false;     // a picture whose longer side is at most Size keeps its own size
  bool KeepDates = false;     // the result gets the source's modification time
  // The largest result in bytes, 0 for none: a JPEG, WebP or AVIF result is written at the
  // highest quality not above Quality that fits (at quality 1, with a warning, when none does).
  // PNG and BMP results take no limit.
  std::uint64_t MaxBytes = 0;
  // The format the result is written in; nullptr: the one the destination's extension names.
  const TPhotoWriter* Writer = nullptr;
};

// How one conversion ended.
struct TConvertResult {
  TFailure Failure;               // None when the destination was written
  std::vector<TFailure> Warnings; // written, but with these
  int Width = 0, Height = 0;      // the result's size, when written
  int Quality = 0; // the quality the result was written at; 0 for PNG, BMP or a failure
  int Encodes = 0; // how many times the picture was encoded (more than one under MaxBytes)
  bool Converted() const { return !Failure; }
};

// True for the formats written at a quality: JPEG, WebP and AVIF (not PNG or BMP).
bool WritesAtQuality(TWriteFormat format);

// True for the names of JPEG files: .jpg, .jpeg, .jpe, .jfif, in any capitals.
bool IsJPEGName(const std::u16string& fileName);

// Converts one photo (a BMP file by its name, any other by its first bytes) into a result whose
// longer side is Options.Size pixels, written as Options.Writer says (or, without one, as the
// destination's extension names), posting its stages to Window. A file that fails leaves its
// destination as it was, and the result says why.
// The source is first turned upright by its orientation. A JPEG, WebP, AVIF or PNG result gets
// the source's ICC profile unchanged when it is an RGB profile (never a CMYK or grey one) and,
// unless Options.StripMetadata, its EXIF and XMP (a JPEG result its IPTC and comment too),
// corrected (orientation 1, the result's pixel dimensions, no thumbnail); a block of camera data
// that cannot be read is left out with a note of its kind (ExifLeftOut and the like). A BMP
// result gets none of it.
// With Options.KeepDates the result gets the source's modification time, to the nanosecond, as
// it was before the conversion; where the file system refuses, the result is written all the
// same with a DateNotKept warning.
// With Options.MaxBytes the result is encoded in memory until it fits (FitQuality) and the bytes
// measured are the bytes written; when even quality 1 does not fit, the quality-1 result is
// written with an OverByteLimit warning naming its size.
TConvertResult ConvertImageFile(HWND window, const std::u16string& sourceFile,
                                const std::u16string& destFile, const TConvertOptions& options);

// The same with a size and a quality only; true when the destination was written.
bool ResampleImageFile(HWND window, const std::u16string& sourceFile,
                       const std::u16string& destFile, std::int32_t size, std::uint8_t quality);

} // namespace quintaro
