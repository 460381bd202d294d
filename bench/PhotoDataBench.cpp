// SPDX-License-Identifier: GPL-3.0-or-later
// What orientation, the colour profile and the camera data cost in a whole conversion: a
// 24-megapixel JPEG (6000 x 4000) converted to 1920 pixels as it is, with a phone's camera data
// and orientation 1, with the same data and pixels but orientation 3 or 6, its upright picture
// stored as a plain portrait, and in strip mode; the turn alone; and the camera-data correction on
// one and on two threads (they take turns in Exiv2); and a CMYK photo decoded with and without
// its press profile.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUINTARO_BENCH=ON
//   ninja -C build-bench photo_data_bench
//   build-bench/bench/photo_data_bench --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true   (one line)
#include "formats/Jpeg.h"
#include "formats/Metadata.h"
#include "platform/Orientation.h"
#include "platform/Text.h"
#include "resample/ImageFile.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <exiv2/exif.hpp>
#include <exiv2/iptc.hpp>
#include <exiv2/jpgimage.hpp>
#include <exiv2/xmp_exiv2.hpp>
#include <jpeglib.h>

namespace quintaro {
namespace {

namespace fs = std::filesystem;

constexpr int Width = 6000, Height = 4000, Size = 1920;

// The photo of the other benchmarks: gradients, a pattern of edges, noise.
TBitmap MakePhoto(int width, int height) {
  TBitmap b;
  b.SetSize(width, height, 24);
  std::mt19937 random(12345);
  std::normal_distribution<float> noise(0, 12);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const float edge = ((x / 97 + y / 89) % 2) * 40.0f;
      const float base[3] = {128 + 100.0f * (x % 371) / 371, 255.0f * y / height,
                             255.0f * x / width};
      for (int c = 0; c < 3; ++c) {
        const float v = base[c] + edge + noise(random);
        row[3 * x + c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return b;
}

// What a phone writes: EXIF with a thumbnail and a position, XMP, IPTC, a comment and a profile.
TJpegMarkers PhoneMarkers(int orientation) {
  TJpegMarkers m;
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Quintaro Test Phone";
  exif["Exif.Image.Model"] = "QT-1";
  exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
  exif["Exif.Photo.DateTimeOriginal"] = "2024:05:17 14:03:22";
  exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(Width);
  exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(Height);
  exif["Exif.GPSInfo.GPSLatitude"] = Exiv2::URationalValue();
  exif["Exif.GPSInfo.GPSLatitude"].setValue("59/1 19/1 4512/100");
  std::vector<std::uint8_t> thumbnail;
  SaveJPEGToMemory(thumbnail, MakePhoto(160, 120), 80);
  Exiv2::ExifThumb(exif).setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  m.Exif.assign(blob.begin(), blob.end());
  Exiv2::XmpData xmp;
  xmp["Xmp.tiff.Orientation"] = std::to_string(orientation);
  xmp["Xmp.exif.PixelXDimension"] = std::to_string(Width);
  xmp["Xmp.exif.PixelYDimension"] = std::to_string(Height);
  std::string packet;
  Exiv2::XmpParser::encode(packet, xmp);
  m.Xmp.assign(packet.begin(), packet.end());
  Exiv2::IptcData iptc;
  iptc["Iptc.Application2.Keywords"] = "harbour";
  const Exiv2::DataBuf blocks = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
  m.Iptc.assign(blocks.pData_, blocks.pData_ + blocks.size_);
  const std::string comment = "Harbour at dusk";
  m.Comment.assign(comment.begin(), comment.end());
  m.Icc.assign(3144, 0x5A); // a matrix profile's size
  return m;
}

// The photos, written once into a temporary directory: plain, with the phone's data and
// orientation 1, and the same file with orientation 3 or 6 (its pixels as they are: a phone held
// upright stores them so for 6).
struct TPhotos {
  fs::path Dir;
  std::string Plain, Portrait, Tagged1, Tagged3, Tagged6, Out;
  TPhotos() {
    Dir = fs::temp_directory_path() / ("quintaro-photo-bench-" + std::to_string(getpid()));
    fs::create_directories(Dir);
    Plain = (Dir / "plain.jpg").string();
    Portrait = (Dir / "portrait.jpg").string();
    Tagged1 = (Dir / "tagged-1.jpg").string();
    Tagged3 = (Dir / "tagged-3.jpg").string();
    Tagged6 = (Dir / "tagged-6.jpg").string();
    Out = (Dir / "out.jpg").string();
    const TBitmap photo = MakePhoto(Width, Height);
    Write(Plain, photo, nullptr);
    TBitmap upright = photo;
    TurnUpright(upright, 6);
    Write(Portrait, upright, nullptr);
    const TJpegMarkers one = PhoneMarkers(1), three = PhoneMarkers(3), six = PhoneMarkers(6);
    Write(Tagged1, photo, &one);
    Write(Tagged3, photo, &three);
    Write(Tagged6, photo, &six);
  }
  ~TPhotos() { fs::remove_all(Dir); }
  static void Write(const std::string& path, const TBitmap& photo, const TJpegMarkers* markers) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || !SaveJPEG(f, photo, 90, markers) || std::fclose(f) != 0)
      std::abort();
  }
};

const TPhotos& Photos() {
  static const TPhotos photos;
  return photos;
}

void Convert(benchmark::State& state, const std::string& source, bool strip) {
  TConvertOptions options;
  options.Size = Size;
  options.StripMetadata = strip;
  const std::u16string from = FromUtf8(source), to = FromUtf8(Photos().Out);
  for (auto _ : state)
    if (!ConvertImageFile(0, from, to, options).Converted())
      state.SkipWithError("the conversion failed");
}

void BM_ConvertPlain(benchmark::State& state) {
  Convert(state, Photos().Plain, false);
}
// The upright picture of Tagged6 stored as it is: what a portrait costs without any turn.
void BM_ConvertPlainPortrait(benchmark::State& state) {
  Convert(state, Photos().Portrait, false);
}
void BM_ConvertCameraDataOrientation1(benchmark::State& state) {
  Convert(state, Photos().Tagged1, false);
}
void BM_ConvertCameraDataOrientation3(benchmark::State& state) {
  Convert(state, Photos().Tagged3, false);
}
void BM_ConvertCameraDataOrientation6(benchmark::State& state) {
  Convert(state, Photos().Tagged6, false);
}
void BM_ConvertStripOrientation1(benchmark::State& state) {
  Convert(state, Photos().Tagged1, true);
}

// The turn of a 24-megapixel picture by itself (the second picture comes from the thread's
// cache after the first run, as in a batch of photos).
void BM_TurnUpright(benchmark::State& state) {
  const TBitmap photo = MakePhoto(Width, Height);
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap stored = photo;
    state.ResumeTiming();
    TurnUpright(stored, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(stored.ScanLine(0));
  }
}

// One photo's camera data corrected; on two threads they queue for Exiv2.
void BM_CorrectMetadata(benchmark::State& state) {
  static const TJpegMarkers source = PhoneMarkers(6);
  for (auto _ : state) {
    TJpegMarkers result;
    if (!CorrectMetadata(source, 1280, Size, result).empty())
      state.SkipWithError("camera data lost");
    benchmark::DoNotOptimize(result.Exif.data());
  }
}

// Decoding a 12-megapixel CMYK JPEG (4000 x 3000, with an Adobe marker) whose press profile is
// embedded: Arg 0 without the profile (the plain formula), Arg 1 through it (Little CMS). The
// profile is Ghostscript's default_cmyk.icc (Debian libgs-common).
void BM_DecodeCmyk(benchmark::State& state) {
  const char* path = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  std::vector<std::uint8_t> profile;
  if (std::FILE* f = std::fopen(path, "rb")) {
    profile.resize(static_cast<std::size_t>(fs::file_size(path)));
    profile.resize(std::fread(profile.data(), 1, profile.size(), f));
    std::fclose(f);
  }
  if (profile.empty()) {
    state.SkipWithError("no CMYK profile (Debian: libgs-common)");
    return;
  }
  constexpr int W = 4000, H = 3000;
  const TBitmap photo = MakePhoto(W, H);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = W;
  cinfo.image_height = H;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (state.range(0) == 1)
    jpeg_write_icc_profile(&cinfo, profile.data(), static_cast<unsigned>(profile.size()));
  std::vector<std::uint8_t> row(W * 4);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) { // inverted inks from the photo's channels, and a black of them
      const std::uint8_t* p = photo.ScanLine(y) + 3 * x;
      const std::uint8_t k = std::max({p[0], p[1], p[2]});
      row[4 * x] = p[2], row[4 * x + 1] = p[1], row[4 * x + 2] = p[0], row[4 * x + 3] = k;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  const std::vector<std::uint8_t> file(buffer, buffer + size);
  std::free(buffer);
  for (auto _ : state) {
    TBitmap decoded;
    if (!LoadJPEGFromMemory(file.data(), file.size(), decoded))
      state.SkipWithError("the CMYK file did not decode");
    benchmark::DoNotOptimize(decoded.ScanLine(0));
  }
}

BENCHMARK(BM_ConvertPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertPlainPortrait)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertCameraDataOrientation1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertCameraDataOrientation3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertCameraDataOrientation6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertStripOrientation1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurnUpright)->Arg(3)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectMetadata)->Threads(1)->Threads(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeCmyk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quintaro

BENCHMARK_MAIN();
