// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the tests.
#include "tests/TestUtil.h"
#include "formats/BmpFile.h"
#include "platform/Text.h"
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quintaro::test {

// Supplies the shared test fixtures. TTempDir makes a private directory under the system temporary
// directory and deletes it, with everything in it, when destroyed. The free functions read and
// write whole files, get and set modification times in nanoseconds, build 24-bit bitmaps of known
// content, save them as BMP and build EXIF bytes. Pictures are filled row by row through
// TBitmap::ScanLine at three bytes per pixel, so the same arguments always recreate the same
// picture.
TTempDir::TTempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer that
  // ends in exactly that template.
  std::string pattern = (std::filesystem::temp_directory_path() / "quintaro-test-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TTempDir::~TTempDir() {
  // Every filesystem call below takes this error_code, so the destructor never throws and one
  // failed step does not stop the later ones.
  std::error_code ec;
  // Make everything writable again first, in case a test took permissions away.
  for (auto it = std::filesystem::recursive_directory_iterator(FPath, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Without owner permissions added back, remove_all could not enter or empty a directory that a
    // test made read-only.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(FPath, ec);
}

std::u16string TTempDir::U16() const {
  return FromUtf8(FPath.string());
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads up to end of file; a file that cannot be opened gives an empty vector instead of an
  // error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open or a failed write both leave the stream in a failed state, so both end up here.
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

std::int64_t ModificationTime(const std::string& path) {
  struct stat info {};
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
  // after a failed stat the zeroed struct gives 0.
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Example: 3 s and 25 ns give 3000000025.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

void SetModificationTime(const std::string& path, std::int64_t nanoseconds) {
  // The first entry is the access time, which UTIME_OMIT leaves alone; 1500000000 ns splits into 1
  // s and 500000000 ns.
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(nanoseconds / 1'000'000'000),
                              static_cast<long>(nanoseconds % 1'000'000'000)}};
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::u16string U16(const std::string& utf8) {
  return FromUtf8(utf8);
}

TBitmap MakePicture(int width, int height, std::uint32_t seed, int noise) {
  TBitmap bitmap;
  bitmap.SetSize(width, height, 24);
  std::mt19937 random(seed);
  // A noise of 0 gives a jitter of 0 on every draw, so the picture is pure gradients.
  std::uniform_int_distribution<int> jitter(-noise, noise);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // The first channel ramps from 0 to 255 across the width and the second down the height;
      // max(1, ...) keeps a picture one pixel wide or tall from dividing by zero. Width 37: x = 36
      // gives 36 * 255 / 36 = 255.
      int base[3] = {x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1),
                     ((x + y) * 97) & 255};
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(base[c] + jitter(random), 0, 255));
    }
  }
  return bitmap;
}

TBitmap MakeUniform(int width, int height, std::uint8_t blue, std::uint8_t green,
                    std::uint8_t red) {
  TBitmap bitmap;
  bitmap.SetSize(width, height, 24);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = blue;
      row[3 * x + 1] = green;
      row[3 * x + 2] = red;
    }
  }
  return bitmap;
}

void SaveBMPFile(const std::string& path, const TBitmap& bitmap) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // An ASSERT failure only returns from this helper; the calling test goes on unless it checks for
  // a fatal failure.
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(SaveBMP(f, bitmap));
  ASSERT_EQ(std::fclose(f), 0);
}

std::vector<std::uint8_t> ExifWithOrientation(int orientation) {
  // The cast keeps only the low byte of the orientation.
  const std::uint8_t o = static_cast<std::uint8_t>(orientation);
  return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, o, 0, 0, 0, 0, 0, 0, 0};
}

} // namespace quintaro::test
