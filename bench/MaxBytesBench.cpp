// SPDX-License-Identifier: GPL-3.0-or-later
// How many encodes --max-bytes takes a photo: 16 photos (made here, or the first 16 of a
// directory) resized to 1920 pixels at quality Q, under a limit that half of them exceed at Q
// (the median of their sizes at Q). Prints each photo's quality and encodes, and the average.
//   max_bytes_bench [jpeg|webp|avif] [Q] [DIR]
#include "formats/BmpFile.h"
#include "formats/PhotoFormat.h"
#include "platform/Bitmap.h"
#include "platform/Text.h"
#include "resample/ImageFile.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace quintaro;
namespace fs = std::filesystem;

namespace {

// A 2400 x 1600 picture: gradients, a pattern of its own frequency and noise of its own strength,
// so that the 16 photos compress to different sizes as real ones do.
TBitmap MakePhoto(int n) {
  const int width = 2400, height = 1600;
  TBitmap bitmap;
  bitmap.SetSize(width, height, 24);
  std::mt19937 random(static_cast<unsigned>(n + 1));
  const int noise = 4 + 4 * n;
  const double frequency = 0.005 + 0.004 * (n % 5);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const double pattern = 40 * std::sin(frequency * x) * std::cos(frequency * 1.3 * y);
      for (int c = 0; c < 3; ++c) {
        const double value = 60 +
                             100.0 *
                                 (c == 0   ? x
                                  : c == 1 ? y
                                           : x + y) /
                                 (c == 2   ? width + height
                                  : c == 0 ? width
                                           : height) +
                             pattern + static_cast<int>(random() % noise) - noise / 2;
        row[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
      }
    }
  }
  return bitmap;
}

} // namespace

int main(int argc, char** argv) {
  TWriteFormat format = TWriteFormat::JPEG;
  if (argc > 1 && !ParseWriteFormat(FromUtf8(argv[1]), format)) {
    std::fprintf(stderr, "usage: max_bytes_bench [jpeg|webp|avif] [Q] [DIR]\n");
    return 2;
  }
  const int quality = argc > 2 ? std::atoi(argv[2]) : 80;
  const fs::path work = fs::temp_directory_path() / "quintaro-max-bytes-bench";
  fs::create_directories(work);
  std::vector<fs::path> photos;
  if (argc > 3) {
    for (const auto& entry : fs::directory_iterator(argv[3]))
      if (entry.is_regular_file())
        photos.push_back(entry.path());
    std::sort(photos.begin(), photos.end());
    photos.resize(std::min<std::size_t>(photos.size(), 16));
  } else {
    for (int n = 0; n < 16; ++n) {
      photos.push_back(work / ("photo-" + std::to_string(n) + ".bmp"));
      if (!fs::exists(photos.back())) {
        std::FILE* file = std::fopen(photos.back().c_str(), "wb");
        SaveBMP(file, MakePhoto(n));
        std::fclose(file);
      }
    }
  }
  TConvertOptions options;
  options.Size = 1920;
  options.Quality = quality;
  options.Writer = &PhotoWriter(format);
  const fs::path result = work / "result";
  std::vector<std::uintmax_t> sizes;
  for (const fs::path& photo : photos) {
    if (!ConvertImageFile(0, FromUtf8(photo.string()), FromUtf8(result.string()), options)
             .Converted())
      return std::fprintf(stderr, "%s: not converted\n", photo.c_str()), 1;
    sizes.push_back(fs::file_size(result));
  }
  std::vector<std::uintmax_t> sorted = sizes;
  std::sort(sorted.begin(), sorted.end());
  // Half of the photos are larger than the limit at Q.
  options.MaxBytes = sorted[sorted.size() / 2 - 1];
  std::printf("%s at quality %d, limit %llu bytes\n", options.Writer->Key, quality,
              static_cast<unsigned long long>(options.MaxBytes));
  int encodes = 0;
  for (std::size_t n = 0; n < photos.size(); ++n) {
    const TConvertResult converted =
        ConvertImageFile(0, FromUtf8(photos[n].string()), FromUtf8(result.string()), options);
    encodes += converted.Encodes;
    std::printf("%-28s %9llu at Q -> quality %3d, %9llu bytes, %d encodes\n",
                photos[n].filename().c_str(), static_cast<unsigned long long>(sizes[n]),
                converted.Quality, static_cast<unsigned long long>(fs::file_size(result)),
                converted.Encodes);
  }
  std::printf("average: %.2f encodes a photo over %zu photos\n",
              static_cast<double>(encodes) / static_cast<double>(photos.size()), photos.size());
  return 0;
}
