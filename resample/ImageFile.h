// The conversion of one image file.
#pragma once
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
  int Quality = 80;           // JPEG quality, 1 to 100
  bool StripMetadata = false; // JPEG results get no EXIF, XMP, IPTC or comment (the profile stays)
  bool NoEnlarge = false;     // a picture whose longer side is at most Size keeps its own size
  bool KeepDates = false;     // the result gets the source's modification time
};

// How one conversion ended.
struct TConvertResult {
  TFailure Failure;               // None when the destination was written
  std::vector<TFailure> Warnings; // written, but with these
  int Width = 0, Height = 0;      // the result's size, when written
  bool Converted() const { return !Failure; }
};

// True for the names of JPEG files: .jpg, .jpeg, .jpe, .jfif, in any capitals.
bool IsJPEGName(const std::u16string& fileName);

// Converts one BMP or JPEG file into a BMP or JPEG file (by the names' extensions) whose longer
// side is Options.Size pixels, posting its stages to Window. A file that fails leaves its
// destination as it was, and the result says why.
// A JPEG source is first turned upright by its EXIF orientation. A JPEG result gets the source's
// ICC profile unchanged when it is an RGB profile (never a CMYK or grey one) and, unless
// Options.StripMetadata, its EXIF, XMP, IPTC and comment, corrected (orientation 1, the result's
// pixel dimensions, no thumbnail); a block of camera data that cannot be read is left out with a
// note of its kind (ExifLeftOut and the like). A BMP result gets none of it.
// With Options.KeepDates the result gets the source's modification time, to the nanosecond, as
// it was before the conversion; where the file system refuses, the result is written all the
// same with a DateNotKept warning.
TConvertResult ConvertImageFile(HWND window, const std::u16string& sourceFile,
                                const std::u16string& destFile, const TConvertOptions& options);

// The same with a size and a quality only; true when the destination was written.
bool ResampleImageFile(HWND window, const std::u16string& sourceFile,
                       const std::u16string& destFile, std::int32_t size, std::uint8_t quality);

} // namespace quintaro
