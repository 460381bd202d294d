// SPDX-License-Identifier: GPL-3.0-or-later
// CMYK photos turned into sRGB through their own profile, measured against Little CMS's own
// program for JPEG files, and which profiles a result carries. The CMYK fixtures are encoded here
// from a picture turned into inks through a real press profile (the one Ghostscript ships); one
// more is made by ImageMagick, whose files print shops send.
#include "formats/ColourProfile.h"
#include "formats/Jpeg.h"
#include "resample/ImageFile.h"
#include "tests/TestUtil.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include <jpeglib.h>
#include <lcms2.h>

namespace quintaro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ReadFileBytes;
using test::TTempDir;
using test::U16;
using test::WriteFileBytes;

// The press profile: QUINTARO_CMYK_PROFILE, or where Debian's libgs-common puts it.
std::string CmykProfilePath() {
  if (const char* set = std::getenv("QUINTARO_CMYK_PROFILE"))
    return set;
  for (const char* path : {"/usr/share/color/icc/ghostscript/default_cmyk.icc",
                           "/usr/share/ghostscript/iccprofiles/default_cmyk.icc"})
    if (std::filesystem::exists(path))
      return path;
  return {};
}

// Runs a command line of the shell; true when it ran and succeeded.
bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool Have(const char* program) {
  return Shell(std::string("command -v ") + program);
}

// The picture as ink amounts (0 = no ink) through Profile, perceptual intent.
Bytes Inks(const TBitmap& picture, const Bytes& profile) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE cmyk =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHTRANSFORM toInks =
      cmsCreateTransform(srgb, TYPE_BGR_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
  Bytes inks(static_cast<std::size_t>(picture.Width()) * picture.Height() * 4);
  for (int y = 0; y < picture.Height(); ++y)
    cmsDoTransform(toInks, picture.ScanLine(y),
                   inks.data() + static_cast<std::size_t>(y) * picture.Width() * 4,
                   static_cast<cmsUInt32Number>(picture.Width()));
  cmsDeleteTransform(toInks);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(srgb);
  return inks;
}

// A four-component JPEG of the ink amounts, stored as CMYK or YCCK, with the profile embedded.
// With an Adobe marker the file holds 255 - ink, as the programs that write that marker do.
Bytes CmykJpeg(const Bytes& inks, int width, int height, J_COLOR_SPACE stored, bool adobe,
               const Bytes& profile) {
  return test::MakeJpeg(
      width, height, 4, JCS_CMYK, 95,
      [&](jpeg_compress_struct& cinfo) {
        jpeg_set_colorspace(&cinfo, stored);
        cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
      },
      [&](jpeg_compress_struct& cinfo) {
        if (!profile.empty())
          jpeg_write_icc_profile(&cinfo, profile.data(), static_cast<unsigned>(profile.size()));
      },
      [&](int y, std::uint8_t* out) {
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        for (std::size_t i = 0; i < row; ++i) {
          const std::uint8_t ink = inks[static_cast<std::size_t>(y) * row + i];
          out[i] = adobe ? static_cast<std::uint8_t>(255 - ink) : ink;
        }
      });
}

// Average red, green, blue of a 24-bit picture.
std::array<double, 3> Average(const TBitmap& picture) {
  std::array<double, 3> sum{};
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      for (int c = 0; c < 3; ++c)
        sum[static_cast<std::size_t>(c)] += picture.ScanLine(y)[3 * x + 2 - c];
  for (double& s : sum)
    s /= static_cast<double>(picture.Width()) * picture.Height();
  return sum;
}

TBitmap Load(const std::string& path, TJpegMarkers* markers = nullptr) {
  TBitmap picture;
  EXPECT_TRUE(LoadJPEGFile(U16(path), picture, false, {}, nullptr, markers));
  EXPECT_EQ(picture.BitsPerPixel(), 24);
  return picture;
}

class CmykPhotos : public testing::Test {
protected:
  void SetUp() override {
    const std::string path = CmykProfilePath();
    if (path.empty())
      GTEST_SKIP() << "no CMYK profile (Debian: libgs-common)";
    Profile = ReadFileBytes(path);
    ASSERT_EQ(ProfileSpace(Profile), TProfileSpace::Cmyk);
    // Warm, cool and dark colours, where a wrong turn or a wrong inversion shows.
    Picture = test::MakePicture(96, 64, 3, 20);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 32; ++x) {
        std::uint8_t* p = Picture.ScanLine(y) + 3 * x;
        p[0] = 30, p[1] = 60, p[2] = static_cast<std::uint8_t>(150 + y);
      }
  }
  Bytes Profile;
  TBitmap Picture;
  TTempDir Dir;
};

// Each way a CMYK JPEG is stored, through the program and through Little CMS's jpgicc: the
// averages agree within 3 levels. A plain turn (no profile, or the wrong inversion) is tens of
// levels off on these colours.
TEST_F(CmykPhotos, TurnedThroughTheirProfileAsLittleCmsTurnsThem) {
  if (!Have("jpgicc"))
    GTEST_SKIP() << "no jpgicc (Debian: liblcms2-utils)";
  const Bytes inks = Inks(Picture, Profile);
  struct TCase {
    std::string Name;
    Bytes File;
  };
  std::vector<TCase> cases = {
      {"CMYK with an Adobe marker, inverted", CmykJpeg(inks, 96, 64, JCS_CMYK, true, Profile)},
      {"YCCK with an Adobe marker, inverted", CmykJpeg(inks, 96, 64, JCS_YCCK, true, Profile)},
      {"CMYK without an Adobe marker, plain inks",
       CmykJpeg(inks, 96, 64, JCS_CMYK, false, Profile)},
  };
  if (Have("convert")) {
    test::SaveBMPFile(Dir / "picture.bmp", Picture);
    if (Shell("convert " + Dir / "picture.bmp" + " -colorspace cmyk -profile " + CmykProfilePath() +
              " " + Dir / "magick.jpg"))
      cases.push_back({"made by ImageMagick", ReadFileBytes(Dir / "magick.jpg")});
    else
      ADD_FAILURE() << "ImageMagick could not make its CMYK file";
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(Dir / "cmyk.jpg", c.File);
    ASSERT_TRUE(Shell("jpgicc -b " + Dir / "cmyk.jpg" + " " + Dir / "lcms.jpg"));
    const auto expected = Average(Load(Dir / "lcms.jpg"));
    const auto ours = Average(Load(Dir / "cmyk.jpg"));
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(ours[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)], 3)
          << "channel " << k;
    // The result is sRGB: it carries no profile.
    TConvertOptions options;
    options.Size = 48;
    const TConvertResult result =
        ConvertImageFile(0, U16(Dir / "cmyk.jpg"), U16(Dir / "out.jpg"), options);
    ASSERT_TRUE(result.Converted());
    EXPECT_TRUE(result.Warnings.empty());
    TJpegMarkers markers;
    const auto converted = Average(Load(Dir / "out.jpg", &markers));
    EXPECT_TRUE(markers.Icc.empty());
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(converted[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)], 3)
          << "channel " << k;
  }
}

// Without a profile, or with one that is not a CMYK profile Little CMS can read, the photo is
// turned by the plain formula: the very pixels of the file without any profile.
TEST_F(CmykPhotos, WithoutAUsableProfileThePlainTurnStays) {
  const Bytes inks = Inks(Picture, Profile);
  Bytes broken(Profile.begin(), Profile.begin() + 128); // a CMYK header, and no tags after it
  broken.resize(Profile.size(), 0xA5);
  Bytes rgb = Profile;
  std::copy_n("RGB ", 4, rgb.begin() + 16);
  WriteFileBytes(Dir / "plain.jpg", CmykJpeg(inks, 96, 64, JCS_YCCK, true, {}));
  const TBitmap plain = Load(Dir / "plain.jpg");
  for (const auto& [name, profile] :
       {std::pair<const char*, Bytes>{"damaged CMYK profile", broken}, {"RGB profile", rgb}}) {
    SCOPED_TRACE(name);
    WriteFileBytes(Dir / "in.jpg", CmykJpeg(inks, 96, 64, JCS_YCCK, true, profile));
    const TBitmap read = Load(Dir / "in.jpg");
    ASSERT_EQ(read.Height(), plain.Height());
    for (int y = 0; y < read.Height(); ++y)
      ASSERT_EQ(std::memcmp(read.ScanLine(y), plain.ScanLine(y), 96 * 3), 0) << "row " << y;
  }
  // The same file read with its profile is another picture.
  WriteFileBytes(Dir / "in.jpg", CmykJpeg(inks, 96, 64, JCS_YCCK, true, Profile));
  const auto through = Average(Load(Dir / "in.jpg"));
  const auto without = Average(plain);
  EXPECT_GT(std::abs(through[1] - without[1]) + std::abs(through[2] - without[2]), 10);
}

TEST(ColourProfile, TheHeaderNamesTheColourSpace) {
  Bytes header(128);
  const struct {
    const char* Signature;
    std::size_t Size;
    TProfileSpace Space;
  } cases[] = {
      {"RGB ", 128, TProfileSpace::Rgb},  {"GRAY", 128, TProfileSpace::Grey},
      {"CMYK", 128, TProfileSpace::Cmyk}, {"Lab ", 128, TProfileSpace::Other},
      {"RGB ", 127, TProfileSpace::None}, // too short for a header
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Signature);
    std::copy_n(c.Signature, 4, header.begin() + 16);
    EXPECT_EQ(ProfileSpace(header.data(), c.Size), c.Space);
  }
  EXPECT_EQ(ProfileSpace(nullptr, 0), TProfileSpace::None);
}

} // namespace
} // namespace quintaro
