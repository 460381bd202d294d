// SPDX-License-Identifier: GPL-3.0-or-later
// Reading PNG and TIFF against their libraries' decode alone, and the conversion to 1920 pixels.
// decoded by its library alone (libpng row by row, libtiff strip by strip, into one buffer), read
// by our reader (24 bits, upright), and converted whole to 1920 pixels as JPEG; beside them the
// same photo as JPEG, read and converted, for what a JPEG conversion adds to its decode.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUINTARO_BENCH=ON
//   ninja -C build-bench formats_bench
//   build-bench/bench/formats_bench --benchmark_repetitions=3
//     --benchmark_report_aggregates_only=true
#include "formats/Jpeg.h"
#include "formats/PngFile.h"
#include "formats/TiffFile.h"
#include "platform/Text.h"
#include "resample/ImageFile.h"
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <png.h>
#include <random>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace quintaro {
namespace {

namespace fs = std::filesystem;

// Every buffer, both file headers and each decode loop use these sizes: 4000 × 3000 is 12
// megapixels, or 36,000,000 bytes of RGB. Size is the longer side that each conversion writes.
constexpr int Width = 4000, Height = 3000, Size = 1920;

// Gradients, a pattern of edges and noise, as RGB rows.
std::vector<std::uint8_t> MakeRgb() {
  // Rows are interleaved R, G, B with no padding, so row y starts at byte y × Width × 3. The PNG
  // and TIFF writers and the decode loops below depend on this layout.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(Width) * Height * 3);
  // A fixed seed gives the same pixels, and so the same files and compressed sizes, in every run,
  // which keeps timings comparable between runs.
  std::mt19937 random(12345);
  // The noise is weaker than in the other benchmarks' photo, which leaves the lossless PNG and LZW
  // TIFF something to compress.
  std::normal_distribution<float> noise(0, 6);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      // The picture is divided into 97 × 89 pixel squares in a checkerboard, and every other
      // square is lifted by 40, which gives sharp edges.
      const float edge = ((x / 97 + y / 89) % 2) * 40.0f;
      // Red ramps from 0 to 255 across the width and green down the height. Blue is a saw-tooth
      // from 128 towards 228 that repeats every 371 pixels.
      const float base[3] = {255.0f * x / Width, 255.0f * y / Height,
                             128 + 100.0f * (x % 371) / 371};
      for (int c = 0; c < 3; ++c) {
        // The sum is clamped to 0..255. For example, a base of 250 plus an edge of 40 is stored as
        // 255.
        const float v = base[c] + edge + noise(random);
        rgb[(static_cast<std::size_t>(y) * Width + x) * 3 + c] =
            static_cast<std::uint8_t>(v < 0     ? 0
                                      : v > 255 ? 255
                                                : v);
      }
    }
  return rgb;
}

// Writes one picture three times into a directory of its own, as an 8-bit RGB PNG, an LZW TIFF and
// a quality-90 JPEG. The destructor removes the directory.
struct TFiles {
  fs::path Dir, Png, Tiff, Jpeg;
  TFiles() {
    // The process id in the name keeps two benchmark runs at the same time from sharing or
    // deleting each other's files.
    Dir = fs::temp_directory_path() / ("quintaro-formats-bench-" + std::to_string(getpid()));
    fs::create_directories(Dir);
    Png = Dir / "photo.png";
    Tiff = Dir / "photo.tif";
    Jpeg = Dir / "photo.jpg";
    const std::vector<std::uint8_t> rgb = MakeRgb();
    std::FILE* f = std::fopen(Png.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // The PNG is 8 bits per channel, RGB and not interlaced, exactly the layout of the rgb buffer,
    // so each row is handed to libpng as it is.
    png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < Height; ++y)
      png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * Width * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);

    // The TIFF is contiguous 8-bit RGB, the same layout as the PNG, so both decoders produce the
    // same bytes.
    TIFF* t = TIFFOpen(Tiff.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, Width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, Height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Horizontal differencing before LZW is the usual choice for photographs, and it is what the
    // decoder must undo on every strip.
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // With 0 requested, libtiff chooses the number of rows per strip, and so how many strips
    // TiffDecodeAlone reads.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    // The const_cast is needed only because TIFFWriteScanline takes a non-const buffer. Sample 0
    // is the only plane in contiguous configuration.
    for (int y = 0; y < Height; ++y)
      TIFFWriteScanline(
          t, const_cast<std::uint8_t*>(rgb.data()) + static_cast<std::size_t>(y) * Width * 3, y, 0);
    TIFFClose(t);

    TBitmap bitmap;
    bitmap.SetSize(Width, Height, 24);
    // Each pixel's three bytes are copied in reverse order, blue first, so that the JPEG shows the
    // same colours as the PNG and TIFF.
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        for (int c = 0; c < 3; ++c)
          bitmap.ScanLine(y)[3 * x + c] =
              rgb[(static_cast<std::size_t>(y) * Width + x) * 3 + 2 - c];
    std::FILE* j = std::fopen(Jpeg.c_str(), "wb");
    SaveJPEG(j, bitmap, 90);
    std::fclose(j);
  }
  ~TFiles() { fs::remove_all(Dir); }
};

// The files are built on the first call. The BENCHMARK_CAPTURE registrations below call Files()
// while registering, so the files exist before any benchmark is timed. They are removed when the
// static object is destroyed at exit.
const TFiles& Files() {
  static const TFiles files;
  return files;
}

// The timed loop includes opening the file, reading the header, reading every row and tearing
// down. The output buffer is allocated once outside the loop, so its cost is not timed.
void PngDecodeAlone(benchmark::State& state) {
  const std::string path = Files().Png.string();
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(Width) * Height * 3);
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // No transforms are requested, so libpng delivers the stored 8-bit RGB rows straight into the
    // buffer.
    png_read_info(png, info);
    for (int y = 0; y < Height; ++y)
      png_read_row(png, rgb.data() + static_cast<std::size_t>(y) * Width * 3, nullptr);
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    benchmark::DoNotOptimize(rgb.data());
  }
}

void TiffDecodeAlone(benchmark::State& state) {
  const std::string path = Files().Tiff.string();
  for (auto _ : state) {
    // Mode "m" turns off libtiff's memory mapping, so the strips are read through ordinary file
    // reads.
    TIFF* t = TIFFOpen(path.c_str(), "rm");
    // The buffer is allocated inside the timed loop. Its size is a whole number of strips, so it
    // can exceed the image by part of the last strip.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(TIFFStripSize(t)) *
                                  TIFFNumberOfStrips(t));
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s)
      TIFFReadEncodedStrip(t, s, rgb.data() + s * TIFFStripSize(t), -1);
    TIFFClose(t);
    benchmark::DoNotOptimize(rgb.data());
  }
}

using TLoad = bool(const std::u16string&, TBitmap&, const TAdmit&, TReadReport*, TJpegMarkers*);

// This is the JPEG counterpart of the two library-only decodes, a call with its defaults only, so
// that Convert/Jpeg shows what a conversion adds on top.
void JpegDecodeAlone(benchmark::State& state) {
  const std::u16string path = FromUtf8(Files().Jpeg.string());
  for (auto _ : state) {
    TBitmap bitmap;
    LoadJPEGFile(path, bitmap);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
}

void OurRead(benchmark::State& state, TLoad* load, const fs::path& file) {
  const std::u16string path = FromUtf8(file.string());
  for (auto _ : state) {
    TBitmap bitmap;
    TJpegMarkers data;
    // The call uses the default admission, no read report, and a marker structure, so the reader
    // also collects the file's camera data, as a conversion would.
    load(path, bitmap, {}, nullptr, &data);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
}

void Convert(benchmark::State& state, const fs::path& file) {
  const std::u16string source = FromUtf8(file.string());
  // Every iteration overwrites the same out.JPG. It is removed with the rest of the directory.
  const std::u16string dest = FromUtf8((Files().Dir / "out.JPG").string());
  for (auto _ : state) {
    // The braces fill the options' first members with the longer side of 1920 and a quality of 80.
    const TConvertResult result = ConvertImageFile(0, source, dest, {Size, 80});
    if (!result.Converted())
      state.SkipWithError("conversion failed");
  }
}

// Registration order is report order: for PNG, then TIFF, the library decode, our reader and the
// conversion, and then the JPEG decode and conversion.
BENCHMARK(PngDecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OurRead, Png, LoadPNGFile, Files().Png)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, Png, Files().Png)->Unit(benchmark::kMillisecond);
BENCHMARK(TiffDecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OurRead, Tiff, LoadTIFFFile, Files().Tiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, Tiff, Files().Tiff)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegDecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, Jpeg, Files().Jpeg)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quintaro

BENCHMARK_MAIN();
