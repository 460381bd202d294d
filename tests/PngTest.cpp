// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG reader: every colour type and depth to the value, orientation, profile and camera data,
// hostile and damaged files, and PNG photos through the conversion.
#include "formats/BmpFile.h"
#include "formats/PngFile.h"
#include "platform/Orientation.h"
#include "platform/Stop.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "tests/PngBuilder.h"
#include "tests/TestUtil.h"
#include <array>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <lcms2.h>

namespace quintaro {
namespace {

using test::TPngPlan;
using test::TTempDir;
using test::U16;

// Samples of noise below 2^bits, the same for every run.
std::vector<std::uint16_t> Noise(std::size_t count, int bits, std::uint32_t seed) {
  std::vector<std::uint16_t> v(count);
  for (auto& s : v) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<std::uint16_t>((seed >> 8) & ((1u << bits) - 1));
  }
  return v;
}

// What one sample of Bits bits is in 8 bits: scaled up for the small depths, rounded down from 16.
std::uint32_t To8(std::uint32_t v, int bits) {
  if (bits == 16)
    return (v * 255 + 32767) / 65535;
  return v * 255 / ((1u << bits) - 1);
}

std::uint32_t Over(std::uint32_t c, std::uint32_t a) {
  return (c * a + 255 * (255 - a) + 127) / 255;
}

// The blue, green, red the reader must give for the plan's pixel X, Y.
std::array<std::uint32_t, 3> Expected(const TPngPlan& s, int x, int y) {
  const int n = s.Channels();
  const std::uint16_t* p = &s.Samples[(static_cast<std::size_t>(y) * s.Width + x) * n];
  std::uint32_t r, g, b, a = 255;
  if (s.ColorType == PNG_COLOR_TYPE_PALETTE) {
    r = s.Palette[p[0]].red, g = s.Palette[p[0]].green, b = s.Palette[p[0]].blue;
    if (p[0] < s.PaletteAlpha.size())
      a = s.PaletteAlpha[p[0]];
  } else if (n <= 2) {
    r = g = b = To8(p[0], s.BitDepth);
    if (n == 2)
      a = To8(p[1], s.BitDepth);
    if (s.TransparentGrey == p[0])
      a = 0;
  } else {
    r = To8(p[0], s.BitDepth), g = To8(p[1], s.BitDepth), b = To8(p[2], s.BitDepth);
    if (n == 4)
      a = To8(p[3], s.BitDepth);
  }
  return {Over(b, a), Over(g, a), Over(r, a)};
}

void ExpectPixels(const TBitmap& bitmap, const TPngPlan& s) {
  ASSERT_EQ(bitmap.Width(), s.Width);
  ASSERT_EQ(bitmap.Height(), s.Height);
  ASSERT_EQ(bitmap.BitsPerPixel(), 24);
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x) {
      const auto e = Expected(s, x, y);
      const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
      ASSERT_EQ((std::array<std::uint32_t, 3>{p[0], p[1], p[2]}), e) << "pixel " << x << "," << y;
    }
}

// Every colour type and depth PNG has, plain and interlaced, to the value: the small depths
// scaled up, 16 bits rounded to 8, alpha and tRNS laid over white.
TEST(PngFile, EveryColourTypeAndDepthToTheValue) {
  const struct {
    int ColorType;
    int Depth;
    bool PaletteAlpha;
    int TransparentGrey;
  } cases[] = {
      {PNG_COLOR_TYPE_GRAY, 1, false, -1},        {PNG_COLOR_TYPE_GRAY, 2, false, -1},
      {PNG_COLOR_TYPE_GRAY, 4, false, 3},         {PNG_COLOR_TYPE_GRAY, 8, false, -1},
      {PNG_COLOR_TYPE_GRAY, 16, false, -1},       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, -1},
      {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, -1}, {PNG_COLOR_TYPE_RGB, 8, false, -1},
      {PNG_COLOR_TYPE_RGB, 16, false, -1},        {PNG_COLOR_TYPE_RGBA, 8, false, -1},
      {PNG_COLOR_TYPE_RGBA, 16, false, -1},       {PNG_COLOR_TYPE_PALETTE, 1, false, -1},
      {PNG_COLOR_TYPE_PALETTE, 2, true, -1},      {PNG_COLOR_TYPE_PALETTE, 4, false, -1},
      {PNG_COLOR_TYPE_PALETTE, 8, true, -1},
  };
  for (const auto& c : cases)
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << c.ColorType << ", " << c.Depth << " bits"
                                      << (interlaced ? ", interlaced" : ""));
      TPngPlan s;
      s.Width = 13; // every Adam7 pass holds pixels, and rows end inside a byte
      s.Height = 11;
      s.ColorType = c.ColorType;
      s.BitDepth = c.Depth;
      s.Interlaced = interlaced;
      s.TransparentGrey = c.TransparentGrey;
      s.Samples = Noise(static_cast<std::size_t>(s.Width) * s.Height * s.Channels(), c.Depth,
                        c.ColorType * 100 + c.Depth);
      if (c.ColorType == PNG_COLOR_TYPE_PALETTE) {
        const auto colours = Noise(3u << c.Depth, 8, 7);
        for (int i = 0; i < (1 << c.Depth); ++i)
          s.Palette.push_back({static_cast<png_byte>(colours[3 * i]),
                               static_cast<png_byte>(colours[3 * i + 1]),
                               static_cast<png_byte>(colours[3 * i + 2])});
        if (c.PaletteAlpha)
          for (int i = 0; i < (1 << c.Depth) - 1; ++i) // the last entry keeps full opacity
            s.PaletteAlpha.push_back(static_cast<png_byte>(i * 97));
      }
      const auto png = test::MakePng(s);
      TBitmap bitmap;
      TReadReport report;
      ASSERT_TRUE(LoadPNGFromMemory(png.data(), png.size(), bitmap, {}, &report));
      EXPECT_TRUE(report.Warnings.empty());
      ExpectPixels(bitmap, s);
    }
}

// A tiny EXIF block, big-endian, with only the orientation tag.
std::vector<std::uint8_t> ExifWithOrientation(int orientation) {
  return {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
          0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, static_cast<std::uint8_t>(orientation),
          0,    0,    0, 0,  0, 0};
}

std::vector<std::uint8_t> SRGBProfile() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// eXIf's orientation turns the picture as TurnUpright does; the profile and XMP (before or after
// the image data) are carried as they are.
TEST(PngFile, OrientationProfileAndCameraData) {
  TPngPlan s;
  s.Width = 7;
  s.Height = 3;
  s.Samples = Noise(7 * 3 * 3, 8, 5);
  const auto plain = test::MakePng(s);
  TBitmap stored;
  ASSERT_TRUE(LoadPNGFromMemory(plain.data(), plain.size(), stored));
  for (int orientation = 1; orientation <= 8; ++orientation)
    for (const bool xmpAfter : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "orientation " << orientation << (xmpAfter ? ", XMP after" : ""));
      s.Exif = ExifWithOrientation(orientation);
      s.Icc = SRGBProfile();
      s.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
      s.XmpAfterImage = xmpAfter;
      const auto png = test::MakePng(s);
      TBitmap bitmap;
      TJpegMarkers data;
      ASSERT_TRUE(LoadPNGFromMemory(png.data(), png.size(), bitmap, {}, nullptr, &data));
      TBitmap expected = stored;
      TurnUpright(expected, orientation);
      ASSERT_EQ(bitmap.Width(), expected.Width());
      ASSERT_EQ(bitmap.Height(), expected.Height());
      for (int y = 0; y < bitmap.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(bitmap.ScanLine(y), expected.ScanLine(y), bitmap.Width() * 3u));
      EXPECT_EQ(data.Orientation, orientation);
      EXPECT_EQ(data.Exif, s.Exif);
      EXPECT_EQ(data.Icc, s.Icc);
      EXPECT_EQ(std::string(data.Xmp.begin(), data.Xmp.end()), s.Xmp);
    }
}

// Kept, the alpha turns with the colours; it stays 32 bits through every orientation.
TEST(PngFile, AlphaKeptTurnsWithThePicture) {
  TPngPlan s;
  s.Width = 7;
  s.Height = 37; // more rows than one band of a quarter turn
  s.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
  s.Samples = Noise(7 * 37 * 4, 8, 6);
  TReadReport keep;
  keep.KeepAlpha = true;
  const auto plain = test::MakePng(s);
  TBitmap stored;
  ASSERT_TRUE(LoadPNGFromMemory(plain.data(), plain.size(), stored, {}, &keep));
  ASSERT_EQ(stored.BitsPerPixel(), 32);
  for (int i = 0; i < 7 * 37; ++i) {
    const std::uint8_t* p = stored.ScanLine(i / 7) + 4 * (i % 7);
    const std::uint16_t* sample = s.Samples.data() + 4 * i;
    ASSERT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}),
              (std::array<int, 4>{sample[2], sample[1], sample[0], sample[3]}));
  }
  for (int orientation = 2; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    s.Exif = ExifWithOrientation(orientation);
    const auto png = test::MakePng(s);
    TBitmap bitmap;
    ASSERT_TRUE(LoadPNGFromMemory(png.data(), png.size(), bitmap, {}, &keep));
    TBitmap expected = stored;
    TurnUpright(expected, orientation);
    ASSERT_EQ(bitmap.BitsPerPixel(), 32);
    ASSERT_EQ(bitmap.Width(), expected.Width());
    ASSERT_EQ(bitmap.Height(), expected.Height());
    for (int y = 0; y < bitmap.Height(); ++y)
      ASSERT_EQ(0, std::memcmp(bitmap.ScanLine(y), expected.ScanLine(y), bitmap.Width() * 4u));
  }
}

// Damaged files fail with libpng's words; a file that ends inside the image data gives the rows
// read with a warning; a refused size fails before the picture is taken.
TEST(PngFile, DamagedTruncatedAndTooLarge) {
  TPngPlan s;
  s.Width = 128;
  s.Height = 128;
  s.Samples = Noise(128 * 128 * 3, 8, 9);
  const auto png = test::MakePng(s);
  auto badCrc = png;
  badCrc[29] ^= 0xFF; // IHDR's CRC
  const std::vector<std::uint8_t> header(png.begin(), png.begin() + 20);
  // libpng takes the image data 8 KiB at a time: the cut leaves whole ones before it.
  const std::vector<std::uint8_t> cut(png.begin(), png.begin() + png.size() * 2 / 3);
  auto notPng = png;
  notPng[1] = 'Q';
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    TFailureKind Kind;
  } failures[] = {{"bad CRC", badCrc, TFailureKind::Damaged},
                  {"cut in the header", header, TFailureKind::Damaged},
                  {"not a PNG", notPng, TFailureKind::NotPhoto}};
  for (const auto& c : failures) {
    SCOPED_TRACE(c.Name);
    TBitmap bitmap;
    TReadReport report;
    EXPECT_FALSE(LoadPNGFromMemory(c.Bytes.data(), c.Bytes.size(), bitmap, {}, &report));
    EXPECT_EQ(report.Failure.Kind, c.Kind);
    if (c.Kind == TFailureKind::Damaged) {
      EXPECT_NE(report.Failure.Detail, "");
    }
    EXPECT_TRUE(bitmap.Empty());
  }

  TBitmap bitmap;
  TReadReport report;
  ASSERT_TRUE(LoadPNGFromMemory(cut.data(), cut.size(), bitmap, {}, &report));
  ASSERT_EQ(report.Warnings.size(), 1u);
  EXPECT_EQ(report.Warnings[0].Kind, TFailureKind::EndsEarly);
  EXPECT_EQ(bitmap.ScanLine(127)[0], 128); // the rows never read are grey
  EXPECT_EQ(bitmap.ScanLine(0)[0], s.Samples[2]);

  int askedWidth = 0;
  TReadReport refused;
  EXPECT_FALSE(LoadPNGFromMemory(
      png.data(), png.size(), bitmap,
      [&](int w, int, int, std::uint64_t) { return askedWidth = w, false; }, &refused));
  EXPECT_EQ(askedWidth, 128);
  EXPECT_EQ(refused.Failure.Kind, TFailureKind::TooLarge);

  RequestStop();
  TReadReport stopped;
  EXPECT_FALSE(LoadPNGFromMemory(png.data(), png.size(), bitmap, {}, &stopped));
  ClearStop();
  EXPECT_EQ(stopped.Failure.Kind, TFailureKind::Stopped);
}

// Through the conversion: a PNG named .jpg is read as the PNG it is, and the result is the exact
// Lanczos-3 of the decoded picture; a header claiming 65500 x 65500 fails as too large at once.
TEST(PngFile, ConvertedByItsBytesToTheExactResample) {
  TTempDir dir;
  TPngPlan s;
  s.Width = 90;
  s.Height = 60;
  s.ColorType = PNG_COLOR_TYPE_RGBA;
  s.BitDepth = 16;
  s.Samples = Noise(90 * 60 * 4, 16, 11);
  test::WriteFileBytes(dir / "photo.jpg", test::MakePng(s));
  const TConvertResult result =
      ConvertImageFile(0, U16(dir / "photo.jpg"), U16(dir / "out.BMP"), {40, 80});
  ASSERT_TRUE(result.Converted()) << static_cast<int>(result.Failure.Kind);
  TBitmap decoded, expected, written;
  ASSERT_TRUE(LoadPNGFile(U16(dir / "photo.jpg"), decoded, {}, nullptr, nullptr));
  expected.SetSize(40, 27, 24);
  ASSERT_TRUE(Lanczos3Resample(0, decoded, expected));
  ASSERT_TRUE(LoadBMPFile(U16(dir / "out.BMP"), written));
  ASSERT_EQ(written.Width(), 40);
  ASSERT_EQ(written.Height(), 27);
  for (int y = 0; y < 27; ++y)
    ASSERT_EQ(0, std::memcmp(written.ScanLine(y), expected.ScanLine(y), 40 * 3));

  TPngPlan huge;
  huge.Width = huge.Height = 65500;
  huge.HeaderOnly = true;
  auto hostile = test::MakePng(huge);
  // An empty image data chunk follows the header, as it would in a file made to hurt.
  hostile.insert(hostile.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E});
  test::WriteFileBytes(dir / "huge.png", hostile);
  const TConvertResult tooLarge =
      ConvertImageFile(0, U16(dir / "huge.png"), U16(dir / "huge.JPG"), {100, 80});
  EXPECT_EQ(tooLarge.Failure.Kind, TFailureKind::TooLarge);
  EXPECT_FALSE(std::filesystem::exists(dir / "huge.JPG"));
}

} // namespace
} // namespace quintaro
