// SPDX-License-Identifier: GPL-3.0-or-later
// The largest file size: the search for the highest quality that fits, on made-up size curves
// and on the real encoders through the conversion of a file.
#include "resample/SizeLimit.h"
#include "formats/PhotoFormat.h"
#include "resample/ImageFile.h"
#include "tests/TestUtil.h"
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace quintaro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ReadFileBytes;
using test::TTempDir;
using test::U16;

// On any size curve that grows with the quality, the search finds what trying every quality
// finds, gives the bytes of that quality's encode, and stays within twice bisection's encodes.
TEST(SizeLimit, FindsTheHighestQualityThatFitsOnEveryCurve) {
  const struct {
    const char* Name;
    std::function<std::uint64_t(int)> Size;
  } curves[] = {
      {"linear", [](int q) { return 1000u + 100u * q; }},
      {"steep at the top",
       [](int q) { return static_cast<std::uint64_t>(2000 * std::exp(q / 20.0)); }},
      {"flat at the top", [](int q) { return static_cast<std::uint64_t>(3000 * std::sqrt(q)); }},
      {"two steps", [](int q) { return q < 50   ? 5000u
                                       : q < 90 ? 9000u
                                                : 20000u; }},
      {"constant", [](int) { return 7000u; }},
  };
  // Each curve searched with no slope of its own, and with AVIF's (a doubling every 20).
  for (const auto& curve : curves)
    for (const double perDoubling : {0.0, 20.0})
      for (const int quality : {100, 80, 2, 1}) {
        const std::uint64_t top = curve.Size(quality);
        for (std::uint64_t limit = 1; limit <= top + 1; limit += 1 + top / 300) {
          SCOPED_TRACE(std::string(curve.Name) + ", quality " + std::to_string(quality) +
                       ", limit " + std::to_string(limit) + ", qualities per doubling " +
                       std::to_string(perDoubling));
          int expected = 0;
          for (int q = 1; q <= quality; ++q)
            if (curve.Size(q) <= limit)
              expected = q;
          TFittedResult fitted;
          ASSERT_TRUE(FitQuality(
              quality, limit,
              [&](int q, Bytes& bytes) {
                bytes.assign(curve.Size(q), static_cast<std::uint8_t>(q));
                return true;
              },
              fitted, perDoubling));
          EXPECT_EQ(fitted.Fits, expected > 0);
          EXPECT_EQ(fitted.Quality, expected > 0 ? expected : 1);
          ASSERT_EQ(fitted.Bytes.size(), curve.Size(fitted.Quality));
          EXPECT_EQ(fitted.Bytes.front(), fitted.Quality);
          EXPECT_EQ(fitted.Encodes == 1, curve.Size(quality) <= limit || quality == 1);
          EXPECT_LE(fitted.Encodes, 15);
        }
      }
}

TEST(SizeLimit, AnEncoderThatFailsFailsTheSearch) {
  for (const int failAt : {1, 2, 3}) {
    int calls = 0;
    TFittedResult fitted;
    EXPECT_FALSE(FitQuality(
        80, 5000,
        [&](int q, Bytes& bytes) {
          bytes.assign(100 * q, 0);
          return ++calls != failAt;
        },
        fitted));
  }
}

// The conversion under a limit, for each format written at a quality, against plain conversions
// of the same photo at single qualities.
TEST(SizeLimit, ConversionWritesTheBytesOfThePlainConversionAtTheQualityFound) {
  TTempDir dir;
  test::SaveJPEGFile(dir / "photo.jpg", test::MakePicture(240, 180, 7, 60), 95);
  const auto convert = [&](TWriteFormat format, int quality, std::uint64_t maxBytes,
                           const std::string& name) {
    TConvertOptions options;
    options.Size = 160;
    options.Quality = quality;
    options.MaxBytes = maxBytes;
    options.Writer = &PhotoWriter(format);
    const TConvertResult result =
        ConvertImageFile(0, U16(dir / "photo.jpg"), U16(dir / name), options);
    EXPECT_TRUE(result.Converted());
    return std::make_pair(result, ReadFileBytes(dir / name));
  };
  for (const TWriteFormat format : {TWriteFormat::JPEG, TWriteFormat::WebP, TWriteFormat::AVIF}) {
    SCOPED_TRACE(PhotoWriter(format).Key);
    const auto [plain, plainBytes] = convert(format, 80, 0, "plain");
    EXPECT_EQ(plain.Quality, 80);
    EXPECT_EQ(plain.Encodes, 1);

    // A limit that quality 80 meets exactly: one encode, the plain result.
    const auto [fits, fitsBytes] = convert(format, 80, plainBytes.size(), "fits");
    EXPECT_EQ(fits.Quality, 80);
    EXPECT_EQ(fits.Encodes, 1);
    EXPECT_TRUE(fits.Warnings.empty());
    EXPECT_EQ(fitsBytes, plainBytes);

    // A limit that needs a lower quality: the result fits, is what that quality gives alone, and
    // one quality more would not fit.
    const std::uint64_t limit = plainBytes.size() * 7 / 10;
    const auto [lower, lowerBytes] = convert(format, 80, limit, "lower");
    EXPECT_LT(lower.Quality, 80);
    EXPECT_GT(lower.Quality, 1);
    EXPECT_TRUE(lower.Warnings.empty());
    EXPECT_LE(lowerBytes.size(), limit);
    EXPECT_EQ(convert(format, lower.Quality, 0, "at").second, lowerBytes);
    EXPECT_GT(convert(format, lower.Quality + 1, 0, "above").second.size(), limit);

    // Below what quality 1 gives: written at quality 1 all the same, with a warning of its size.
    const auto [over, overBytes] = convert(format, 80, 100, "over");
    EXPECT_EQ(over.Quality, 1);
    ASSERT_EQ(over.Warnings.size(), 1u);
    EXPECT_EQ(over.Warnings[0].Kind, TFailureKind::OverByteLimit);
    EXPECT_EQ(over.Warnings[0].Detail, std::to_string(overBytes.size()));
    EXPECT_EQ(convert(format, 1, 0, "one").second, overBytes);
  }
  // A lossless result takes no limit and reports no quality.
  const auto [png, pngBytes] = convert(TWriteFormat::PNG, 80, 100, "png");
  EXPECT_EQ(png.Quality, 0);
  EXPECT_TRUE(png.Warnings.empty());
  EXPECT_GT(pngBytes.size(), 100u);
}

} // namespace
} // namespace quintaro
