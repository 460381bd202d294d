// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the tests: temporary directories, files, and small pictures made in code.
#pragma once
#include "platform/Bitmap.h"
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct jpeg_compress_struct;

namespace quintaro::test {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  const std::filesystem::path& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return (FPath / name).string(); }
  std::u16string U16() const; // the path as a program text, without a trailing separator

private:
  std::filesystem::path FPath;
};

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::u16string U16(const std::string& utf8);
// A file's modification time in nanoseconds since 1970, and setting it (the access time left
// alone).
std::int64_t ModificationTime(const std::string& path);
void SetModificationTime(const std::string& path, std::int64_t nanoseconds);

// A 24-bit picture of gradients and seeded noise.
TBitmap MakePicture(int width, int height, std::uint32_t seed = 1, int noise = 40);
// A 24-bit picture of one colour.
TBitmap MakeUniform(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red);
// Writes a bitmap as a BMP file; writes a bitmap as a JPEG file of the given quality.
void SaveBMPFile(const std::string& path, const TBitmap& bitmap);
void SaveJPEGFile(const std::string& path, const TBitmap& bitmap, int quality = 90);
// A JPEG fixture written in memory by libjpeg, at its defaults otherwise: Width x Height pixels of
// Components samples in InputSpace (a J_COLOR_SPACE) at Quality. Configure, when given, changes
// settings after the defaults; Markers, when given, writes markers after the start; Row(y, out)
// fills row Y with its samples.
std::vector<std::uint8_t> MakeJpeg(int width, int height, int components, int inputSpace,
                                   int quality,
                                   const std::function<void(jpeg_compress_struct&)>& configure,
                                   const std::function<void(jpeg_compress_struct&)>& markers,
                                   const std::function<void(int y, std::uint8_t* out)>& row);
// EXIF data holding an orientation alone: a little-endian TIFF header and an IFD of one entry.
std::vector<std::uint8_t> ExifWithOrientation(int orientation);

} // namespace quintaro::test
