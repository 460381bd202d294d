// SPDX-License-Identifier: GPL-3.0-or-later
// Transparency through the whole conversion: a photo with alpha keeps it in WebP, AVIF and PNG
// results, resampled with premultiplied alpha; JPEG and BMP results lay it over white as before,
// and a photo without alpha gives a result without it.
#include "formats/BmpFile.h"
#include "formats/HeifFile.h"
#include "formats/PhotoFormat.h"
#include "formats/PngFile.h"
#include "formats/WebpFile.h"
#include "platform/Memory.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "resample/Lanczos3Alpha.h"
#include "tests/PngBuilder.h"
#include "tests/TestUtil.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/encode.h>

namespace quintaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int Width = 48, Height = 32;
// Columns left of Clear are fully transparent, those from Opaque on fully opaque, and the ones
// between climb in steps of 64.
constexpr int Clear = 12, Opaque = 16;

std::uint8_t AlphaAt(int x) {
  return x < Clear ? 0 : x >= Opaque ? 255 : static_cast<std::uint8_t>(64 * (x - Clear + 1) - 1);
}

// Blue, green, red, straight alpha: noisy colours under the alpha above.
TBitmap MakeAlphaPicture() {
  const TBitmap colours = test::MakePicture(Width, Height, 5);
  TBitmap picture;
  picture.SetSize(Width, Height, 32);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      std::memcpy(picture.ScanLine(y) + 4 * x, colours.ScanLine(y) + 3 * x, 3);
      picture.ScanLine(y)[4 * x + 3] = AlphaAt(x);
    }
  return picture;
}

// The picture's samples in red, green, blue, alpha order.
Bytes Rgba(const TBitmap& bgra) {
  Bytes out;
  for (int y = 0; y < bgra.Height(); ++y)
    for (int x = 0; x < bgra.Width(); ++x) {
      const std::uint8_t* p = bgra.ScanLine(y) + 4 * x;
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  return out;
}

Bytes PngOf(const TBitmap& bgra) {
  test::TPngPlan plan;
  plan.Width = bgra.Width();
  plan.Height = bgra.Height();
  plan.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
  for (std::uint8_t v : Rgba(bgra))
    plan.Samples.push_back(v);
  return test::MakePng(plan);
}

Bytes LosslessWebPOf(const TBitmap& bgra) {
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessBGRA(bgra.ScanLine(0), bgra.Width(), bgra.Height(),
                                                  static_cast<int>(bgra.Stride()), &out);
  Bytes file(out, out + size);
  WebPFree(out);
  return file;
}

heif_error Append(heif_context*, const void* data, std::size_t size, void* user) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), static_cast<const std::uint8_t*>(data),
              static_cast<const std::uint8_t*>(data) + size);
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

Bytes HeifOf(const TBitmap& bgra, heif_compression_format format) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_context_get_encoder_for_format(context, format, &encoder);
  heif_encoder_set_lossy_quality(encoder, 95);
  if (format == heif_compression_AV1)
    heif_encoder_set_parameter(encoder, "speed", "9");
  heif_image* image = nullptr;
  heif_image_create(bgra.Width(), bgra.Height(), heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                    &image);
  heif_image_add_plane(image, heif_channel_interleaved, bgra.Width(), bgra.Height(), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const Bytes rgba = Rgba(bgra);
  for (int y = 0; y < bgra.Height(); ++y)
    std::memcpy(plane + static_cast<std::size_t>(y) * stride, rgba.data() + 4 * y * bgra.Width(),
                4 * static_cast<std::size_t>(bgra.Width()));
  heif_image_handle* handle = nullptr;
  EXPECT_EQ(heif_context_encode_image(context, image, encoder, nullptr, &handle).code,
            heif_error_Ok);
  Bytes file;
  heif_writer writer{1, Append};
  heif_context_write(context, &writer, &file);
  heif_image_handle_release(handle);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return file;
}

// An 8-bit RGBA TIFF, its alpha unassociated or associated (the colours then multiplied by it).
void WriteTiff(const std::string& path, const TBitmap& bgra, bool associated) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, bgra.Width());
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, bgra.Height());
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
  const std::uint16_t extra = associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  Bytes rgba = Rgba(bgra);
  if (associated)
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      for (int c = 0; c < 3; ++c)
        rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * rgba[i + 3] + 127) / 255);
  for (int y = 0; y < bgra.Height(); ++y)
    TIFFWriteScanline(t, rgba.data() + 4 * y * bgra.Width(), static_cast<std::uint32_t>(y));
  TIFFClose(t);
}

// Reads a result with its alpha kept (32 bits when it has alpha).
TBitmap LoadKeepingAlpha(const std::string& path) {
  std::vector<std::uint8_t> head;
  EXPECT_TRUE(ReadPhotoHead(test::U16(path), head, nullptr));
  const TPhotoFormat* format = RecognisePhoto(head.data(), head.size());
  TBitmap bitmap;
  TReadReport report;
  report.KeepAlpha = true;
  EXPECT_TRUE(format && format->Load(test::U16(path), bitmap, {}, &report, nullptr))
      << report.Failure.Detail;
  return bitmap;
}

TConvertResult Convert(const std::string& source, const std::string& dest, int size) {
  TConvertOptions options;
  options.Size = size;
  return ConvertImageFile(0, test::U16(source), test::U16(dest), options);
}

TEST(ConvertAlpha, PngResultIsTheFourChannelResampleOfThePhotoWithItsAlpha) {
  test::TTempDir dir;
  const TBitmap picture = MakeAlphaPicture();
  const struct {
    const char* Name;
    bool Lossless; // the decoded alpha is the picture's, byte for byte
  } cases[] = {
      {"photo.png", true},       {"photo.webp", true},  {"unassociated.tif", true},
      {"associated.tif", false}, {"photo.avif", false}, {"photo.heic", false},
  };
  test::WriteFileBytes(dir / "photo.png", PngOf(picture));
  test::WriteFileBytes(dir / "photo.webp", LosslessWebPOf(picture));
  WriteTiff(dir / "unassociated.tif", picture, false);
  WriteTiff(dir / "associated.tif", picture, true);
  test::WriteFileBytes(dir / "photo.avif", HeifOf(picture, heif_compression_AV1));
  test::WriteFileBytes(dir / "photo.heic", HeifOf(picture, heif_compression_HEVC));

  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBitmap decoded = LoadKeepingAlpha(dir / c.Name);
    ASSERT_EQ(decoded.BitsPerPixel(), 32);
    ASSERT_EQ(decoded.Width(), Width);
    for (int x = 0; x < Width; ++x) {
      const int alpha = decoded.ScanLine(Height / 2)[4 * x + 3];
      if (c.Lossless)
        ASSERT_EQ(alpha, AlphaAt(x)) << "column " << x;
      else
        ASSERT_NEAR(alpha, AlphaAt(x), 8) << "column " << x;
    }
    // Halved, and at its own size (a copy, which keeps the alpha too).
    for (const int size : {Width / 2, Width}) {
      SCOPED_TRACE(size);
      TBitmap expected;
      expected.SetSize(size, size * Height / Width, 32);
      ASSERT_TRUE(Lanczos3ResampleAlpha(0, decoded, expected));
      const TConvertResult result = Convert(dir / c.Name, dir / "result.PNG", size);
      ASSERT_TRUE(result.Converted()) << result.Failure.Detail;
      const TBitmap written = LoadKeepingAlpha(dir / "result.PNG");
      ASSERT_EQ(written.BitsPerPixel(), 32);
      ASSERT_EQ(written.Width(), expected.Width());
      ASSERT_EQ(written.Height(), expected.Height());
      for (int y = 0; y < expected.Height(); ++y)
        ASSERT_EQ(std::memcmp(written.ScanLine(y), expected.ScanLine(y), 4 * expected.Width()), 0)
            << "row " << y;
      if (c.Lossless) {
        // Far enough from the edge for the filter's reach: nothing seen, or all of it.
        const int scale = Width / size;
        for (int y = 0; y < written.Height(); ++y) {
          EXPECT_EQ(written.ScanLine(y)[3], 0);
          EXPECT_EQ(written.ScanLine(y)[4 * (Clear / scale - 4) + 3], 0);
          EXPECT_EQ(written.ScanLine(y)[4 * (Opaque / scale + 4) + 3], 255);
          EXPECT_EQ(written.ScanLine(y)[4 * (written.Width() - 1) + 3], 255);
        }
      }
    }
  }
}

TEST(ConvertAlpha, WhiteShapeOnTransparentBlackHasNoDarkFringe) {
  test::TTempDir dir;
  // A white disc with a soft rim, on transparent black: the colour under alpha 0 is black, as
  // many drawing programs leave it.
  constexpr int side = 64;
  TBitmap shape;
  shape.SetSize(side, side, 32, true);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double r = std::hypot(x - 31.5, y - 31.5);
      const double a = std::clamp((24 - r) / 3, 0.0, 1.0);
      std::uint8_t* p = shape.ScanLine(y) + 4 * x;
      if (a > 0)
        p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
  test::WriteFileBytes(dir / "shape.png", PngOf(shape));
  // Shrunk, and enlarged, where the ringing is strongest.
  for (const int size : {21, 40, 150}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(Convert(dir / "shape.png", dir / "result.PNG", size).Converted());
    const TBitmap written = LoadKeepingAlpha(dir / "result.PNG");
    ASSERT_EQ(written.BitsPerPixel(), 32);
    int seen = 0;
    for (int y = 0; y < written.Height(); ++y)
      for (int x = 0; x < written.Width(); ++x) {
        const std::uint8_t* p = written.ScanLine(y) + 4 * x;
        if (p[3] == 0)
          continue;
        ++seen;
        for (int c = 0; c < 3; ++c)
          ASSERT_GE(p[c], 250) << "pixel " << x << "," << y << " alpha " << int{p[3]};
      }
    EXPECT_GT(seen, size * size / 4);
  }
}

// JPEG and BMP results lay the alpha over white exactly as before; a photo without alpha gives
// WebP, AVIF and PNG results without it.
TEST(ConvertAlpha, OverWhiteForJpegAndBmpAndNoAlphaFromAnOpaquePhoto) {
  test::TTempDir dir;
  const TBitmap picture = MakeAlphaPicture();
  test::WriteFileBytes(dir / "photo.png", PngOf(picture));
  TBitmap overWhite;
  ASSERT_TRUE(LoadPNGFile(test::U16(dir / "photo.png"), overWhite, {}, nullptr, nullptr));
  ASSERT_EQ(overWhite.BitsPerPixel(), 24);
  TBitmap expected;
  expected.SetSize(Width / 2, Height / 2, 24);
  ASSERT_TRUE(Lanczos3Resample(0, overWhite, expected));

  ASSERT_TRUE(Convert(dir / "photo.png", dir / "photo.BMP", Width / 2).Converted());
  TBitmap bmp;
  ASSERT_TRUE(LoadBMPFile(test::U16(dir / "photo.BMP"), bmp));
  ASSERT_EQ(bmp.BitsPerPixel(), 24);
  for (int y = 0; y < expected.Height(); ++y)
    ASSERT_EQ(std::memcmp(bmp.ScanLine(y), expected.ScanLine(y), 3 * expected.Width()), 0);

  ASSERT_TRUE(Convert(dir / "photo.png", dir / "photo.JPG", Width / 2).Converted());
  {
    std::FILE* file = std::fopen((dir / "expected.JPG").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    TJpegMarkers none;
    EXPECT_TRUE(PhotoWriter(TWriteFormat::JPEG).Save(file, expected, 80, &none));
    std::fclose(file);
  }
  EXPECT_EQ(test::ReadFileBytes(dir / "photo.JPG"), test::ReadFileBytes(dir / "expected.JPG"));

  // With alpha, each format that holds it keeps it; an opaque photo's results have none.
  const TBitmap rgb = test::MakePicture(Width, Height, 3);
  test::TPngPlan opaque;
  opaque.Width = Width;
  opaque.Height = Height;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      for (int c = 2; c >= 0; --c)
        opaque.Samples.push_back(rgb.ScanLine(y)[3 * x + c]);
  test::WriteFileBytes(dir / "opaque.png", test::MakePng(opaque));
  for (const char* ext : {".WEBP", ".AVIF", ".PNG"}) {
    SCOPED_TRACE(ext);
    ASSERT_TRUE(
        Convert(dir / "photo.png", dir / (std::string("alpha") + ext), Width / 2).Converted());
    const TBitmap kept = LoadKeepingAlpha(dir / (std::string("alpha") + ext));
    ASSERT_EQ(kept.BitsPerPixel(), 32);
    EXPECT_LE(kept.ScanLine(Height / 4)[3], 8);
    EXPECT_GE(kept.ScanLine(Height / 4)[4 * (Width / 2 - 1) + 3], 247);
    ASSERT_TRUE(
        Convert(dir / "opaque.png", dir / (std::string("opaque") + ext), Width / 2).Converted());
    EXPECT_EQ(LoadKeepingAlpha(dir / (std::string("opaque") + ext)).BitsPerPixel(), 24);
  }
}

// The admission counts the 32-bit picture and the four-channel resampler's floats: a budget that
// just holds the opaque photo's conversion refuses the same photo with alpha, and the resampler's
// own bytes more let it through.
TEST(ConvertAlpha, AdmissionCountsTheFourChannelResampler) {
  test::TTempDir dir;
  // Large enough for the float intermediate picture to outweigh the three-channel resampler's few
  // megabytes of widened rows.
  constexpr int side = 800, size = 600;
  TBitmap picture;
  picture.SetSize(side, side, 32);
  const TBitmap colours = test::MakePicture(side, side, 9);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      std::memcpy(picture.ScanLine(y) + 4 * x, colours.ScanLine(y) + 3 * x, 3);
      picture.ScanLine(y)[4 * x + 3] = static_cast<std::uint8_t>(x < side / 2 ? 0 : 255);
    }
  test::WriteFileBytes(dir / "alpha.png", PngOf(picture));
  test::TPngPlan opaque;
  opaque.Width = opaque.Height = side;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (int c = 2; c >= 0; --c)
        opaque.Samples.push_back(colours.ScanLine(y)[3 * x + c]);
  test::WriteFileBytes(dir / "opaque.png", test::MakePng(opaque));

  // The smallest budget, to 4 KB, that converts the opaque photo.
  std::uint64_t low = 4 << 20, high = 64 << 20;
  while (high - low > 4096) {
    const std::uint64_t middle = (low + high) / 2;
    SetMemoryBudgetLimit(middle);
    (Convert(dir / "opaque.png", dir / "opaque-result.PNG", size).Converted() ? high : low) =
        middle;
  }
  SetMemoryBudgetLimit(high);
  EXPECT_TRUE(Convert(dir / "opaque.png", dir / "opaque-result.PNG", size).Converted());
  EXPECT_EQ(Convert(dir / "alpha.png", dir / "alpha-result.PNG", size).Failure.Kind,
            TFailureKind::TooLarge);
  // Over white, as a JPEG, it needs no more than the opaque one as a PNG does.
  EXPECT_TRUE(Convert(dir / "alpha.png", dir / "alpha-result.JPG", size).Converted());
  SetMemoryBudgetLimit(high +
                       static_cast<std::uint64_t>(AlphaResampleBytes(side, side, size, size)) +
                       static_cast<std::uint64_t>(side) * side * 4);
  EXPECT_TRUE(Convert(dir / "alpha.png", dir / "alpha-result.PNG", size).Converted());
  SetMemoryBudgetLimit(0);
}

} // namespace
} // namespace quintaro
