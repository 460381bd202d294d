// SPDX-License-Identifier: GPL-3.0-or-later
// What reading WebP, HEIC and AVIF photos costs: each reader against its library's own decoding
// alone, and the whole conversion to 1920 pixels, on 12-megapixel photos made at start with
// libwebp's and libheif's encoders (x265, aom), beside a JPEG of the same picture.
#include "formats/HeifFile.h"
#include "formats/Jpeg.h"
#include "formats/WebpFile.h"
#include "platform/Bitmap.h"
#include "platform/Text.h"
#include "resample/ImageFile.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <libheif/heif.h>
#include <random>
#include <string>
#include <vector>
#include <webp/decode.h>
#include <webp/encode.h>

using namespace quintaro;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// 4000 × 3000 makes the 12-megapixel photos, the same size for every format.
constexpr int Width = 4000, Height = 3000;

// The directory is the same for every benchmark and every run, and nothing removes it, so the
// encoded photos made the first time are reused later.
const fs::path& Dir() {
  static const fs::path dir = fs::temp_directory_path() / "quintaro-formats-bench";
  return dir;
}

// Red, green, blue: smooth gradients with noise, as a photo compresses.
Bytes Photo() {
  // 4000 × 3000 × 3 makes 36,000,000 bytes of interleaved red, green and blue.
  Bytes rgb(static_cast<std::size_t>(Width) * Height * 3);
  std::mt19937 random(7);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      // Noise runs from 0 to 23. The largest red is 3999*200/4000 = 199, plus 23 = 222, and green
      // and blue stay lower, so the & 0xFF never actually wraps a value.
      const int noise = static_cast<int>(random() % 24);
      std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * Width + x) * 3;
      p[0] = static_cast<std::uint8_t>((x * 200 / Width + noise) & 0xFF);
      p[1] = static_cast<std::uint8_t>((y * 220 / Height + noise) & 0xFF);
      p[2] = static_cast<std::uint8_t>(((x + y) * 150 / (Width + Height) + 40 + noise) & 0xFF);
    }
  return rgb;
}

// The stream is a temporary, so the file is closed and flushed by the end of this statement.
void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// This is libheif's writer callback: each chunk is appended to the Bytes passed as user data, and
// it always reports success.
heif_error Append(heif_context*, const void* data, std::size_t size, void* user) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), static_cast<const std::uint8_t*>(data),
              static_cast<const std::uint8_t*>(data) + size);
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Both HEIC (HEVC) and AVIF (AV1) go through this one path, at lossy quality 80; AV1 alone gets
// the encoder's "speed" parameter set to 9.
Bytes EncodeHeif(const Bytes& rgb, heif_compression_format format) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_context_get_encoder_for_format(context, format, &encoder);
  heif_encoder_set_lossy_quality(encoder, 80);
  if (format == heif_compression_AV1)
    heif_encoder_set_parameter(encoder, "speed", "9");
  heif_image* image = nullptr;
  heif_image_create(Width, Height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, Width, Height, 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  // Rows are copied one at a time because the plane's stride may be wider than Width * 3 bytes.
  for (int y = 0; y < Height; ++y)
    std::copy_n(rgb.data() + static_cast<std::size_t>(y) * Width * 3, Width * 3,
                plane + static_cast<std::size_t>(y) * stride);
  heif_image_handle* handle = nullptr;
  heif_context_encode_image(context, image, encoder, nullptr, &handle);
  Bytes file;
  // The context writes through Append into File, so the whole encoded file ends up in memory
  // before it is returned.
  heif_writer writer{1, Append};
  heif_context_write(context, &writer, &file);
  heif_image_handle_release(handle);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return file;
}

// The photos, made once and kept between runs.
void MakePhotos() {
  // The AVIF is written after the WebP and the HEIC, so its presence is taken to mean that all
  // four files exist.
  fs::create_directories(Dir());
  if (fs::exists(Dir() / "photo.avif"))
    return;
  const Bytes rgb = Photo();
  std::uint8_t* out = nullptr;
  // The WebP quality is 80, the same as the HEIF formats, and the row stride is Width * 3.
  const std::size_t size = WebPEncodeRGB(rgb.data(), Width, Height, Width * 3, 80, &out);
  Write(Dir() / "photo.webp", Bytes(out, out + size));
  WebPFree(out);
  Write(Dir() / "photo.heic", EncodeHeif(rgb, heif_compression_HEVC));
  Write(Dir() / "photo.avif", EncodeHeif(rgb, heif_compression_AV1));
  // The JPEG is saved from a 24-bit bitmap in the reverse channel order, so index 2 - c swaps red
  // and blue for each pixel.
  TBitmap bgr;
  bgr.SetSize(Width, Height, 24);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      for (int c = 0; c < 3; ++c)
        bgr.ScanLine(y)[x * 3 + c] = rgb[(static_cast<std::size_t>(y) * Width + x) * 3 + 2 - c];
  Bytes jpeg;
  // The JPEG uses quality 90.
  SaveJPEGToMemory(jpeg, bgr, 90);
  Write(Dir() / "photo.jpg", jpeg);
}

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// libwebp's own decoding of the file, as a program would do it: read it, decode to BGR.
void LibwebpDecode(benchmark::State& state) {
  // Every benchmark makes sure the photos exist, so any one of them can be run on its own.
  MakePhotos();
  for (auto _ : state) {
    // The file is read inside the timed loop, so the library's own figure includes disk reading,
    // just as the reader's does.
    const Bytes file = ReadAll(Dir() / "photo.webp");
    int w = 0, h = 0;
    std::uint8_t* bgr = WebPDecodeBGR(file.data(), file.size(), &w, &h);
    benchmark::DoNotOptimize(bgr);
    WebPFree(bgr);
  }
}

// libheif's own decoding of the primary image to interleaved RGB.
void LibheifDecode(benchmark::State& state, const char* name) {
  MakePhotos();
  for (auto _ : state) {
    heif_context* context = heif_context_alloc();
    // On POSIX, fs::path::c_str() gives the char path that libheif expects.
    heif_context_read_from_file(context, (Dir() / name).c_str(), nullptr);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(context, &handle);
    heif_image* image = nullptr;
    heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    benchmark::DoNotOptimize(image);
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
  }
}

void ReadWebP(benchmark::State& state) {
  MakePhotos();
  for (auto _ : state) {
    TBitmap bitmap;
    TJpegMarkers data;
    // A file that is not read skips the benchmark, so a broken reader cannot report a fast time.
    if (!LoadWebPFile(FromUtf8((Dir() / "photo.webp").string()), bitmap, {}, nullptr, &data))
      state.SkipWithError("not read");
  }
}

void ReadHeif(benchmark::State& state, const char* name) {
  MakePhotos();
  for (auto _ : state) {
    TBitmap bitmap;
    TJpegMarkers data;
    if (!LoadHEIFFile(FromUtf8((Dir() / name).string()), bitmap, {}, nullptr, &data))
      state.SkipWithError("not read");
  }
}

void ReadJpeg(benchmark::State& state) {
  MakePhotos();
  for (auto _ : state) {
    TBitmap bitmap;
    TJpegMarkers data;
    LoadJPEGFile(FromUtf8((Dir() / "photo.jpg").string()), bitmap, false, {}, nullptr, &data, true);
  }
}

// The whole conversion to 1920 pixels, JPEG quality 80.
void Convert(benchmark::State& state, const char* name) {
  // Each iteration writes the same result.JPG in the shared directory, replacing the one before
  // it.
  MakePhotos();
  for (auto _ : state) {
    const TConvertResult result =
        ConvertImageFile(0, FromUtf8((Dir() / name).string()),
                         FromUtf8((Dir() / "result.JPG").string()), {1920, 80});
    if (!result.Converted())
      state.SkipWithError("not converted");
  }
}

} // namespace

// For each format, the library's own decoding comes first, then the program's reader, then the
// whole conversion, with JPEG last as the baseline, all timed in real time.
BENCHMARK(LibwebpDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadWebP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Convert, webp, "photo.webp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LibheifDecode, heic, "photo.heic")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ReadHeif, heic, "photo.heic")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Convert, heic, "photo.heic")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LibheifDecode, avif, "photo.avif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ReadHeif, avif, "photo.avif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Convert, avif, "photo.avif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Convert, jpeg, "photo.jpg")->Unit(benchmark::kMillisecond)->UseRealTime();

// BENCHMARK_MAIN supplies main(), which runs every benchmark registered above.
BENCHMARK_MAIN();
