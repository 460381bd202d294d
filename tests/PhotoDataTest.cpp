// SPDX-License-Identifier: GPL-3.0-or-later
// Photos as phones and cameras make them: EXIF orientation, the colour profile and the camera
// data through a conversion, and a conversion that never enlarges. Fixtures are JPEGs encoded
// here with their markers spliced in, the camera data written with Exiv2; results are read back
// with Exiv2.
#include "formats/BmpFile.h"
#include "formats/Jpeg.h"
#include "formats/Metadata.h"
#include "platform/Memory.h"
#include "platform/Orientation.h"
#include "resample/ImageFile.h"
#include "tests/TestUtil.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>

#include <jpeglib.h>

#include <exiv2/exif.hpp>
#include <exiv2/image.hpp>
#include <exiv2/iptc.hpp>
#include <exiv2/jpgimage.hpp>
#include <exiv2/xmp_exiv2.hpp>

namespace quintaro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ReadFileBytes;
using test::TTempDir;
using test::U16;
using test::WriteFileBytes;

// ---- JPEG segments ----

// One marker segment: FF Code, its length, Name (with any zeros it has), Payload.
Bytes Segment(std::uint8_t code, const std::string& name, const Bytes& payload) {
  const std::size_t length = 2 + name.size() + payload.size();
  Bytes s;
  s.reserve(2 + length);
  s.push_back(0xFF);
  s.push_back(code);
  s.push_back(static_cast<std::uint8_t>(length >> 8));
  s.push_back(static_cast<std::uint8_t>(length & 0xFF));
  s.insert(s.end(), name.begin(), name.end());
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

const std::string ExifName("Exif\0\0", 6);
const std::string XmpName("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string IptcName("Photoshop 3.0\0", 14);

// The segments of a JPEG file up to its first scan: (code, whole segment).
std::vector<std::pair<std::uint8_t, Bytes>> Segments(const Bytes& jpeg, std::size_t* scan) {
  std::vector<std::pair<std::uint8_t, Bytes>> all;
  std::size_t at = 2; // after SOI
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const std::size_t length = jpeg[at + 2] << 8 | jpeg[at + 3];
    all.emplace_back(jpeg[at + 1], Bytes(jpeg.begin() + at, jpeg.begin() + at + 2 + length));
    at += 2 + length;
  }
  *scan = at;
  return all;
}

// Jpeg with Extra inserted after its JFIF marker, where cameras' files have theirs.
Bytes WithSegments(const Bytes& jpeg, const std::vector<Bytes>& extra) {
  std::size_t scan = 0;
  const auto segments = Segments(jpeg, &scan);
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    out.insert(out.end(), segments[i].second.begin(), segments[i].second.end());
    if (i == 0)
      for (const Bytes& s : extra)
        out.insert(out.end(), s.begin(), s.end());
  }
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan), jpeg.end());
  return out;
}

// Jpeg without its APP1 to APP15 and COM segments: what is left is what a file without camera
// data and profile has (JFIF marker, tables, frame, scans).
Bytes WithoutMetadata(const Bytes& jpeg) {
  std::size_t scan = 0;
  const auto segments = Segments(jpeg, &scan);
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const auto& [code, bytes] : segments)
    if (!((code >= 0xE1 && code <= 0xEF) || code == 0xFE))
      out.insert(out.end(), bytes.begin(), bytes.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan), jpeg.end());
  return out;
}

// A profile of Size bytes in APP2 chunks as large as they go: a real profile's bytes are not
// looked at, so any bytes do.
std::vector<Bytes> IccSegments(const Bytes& profile) {
  constexpr std::size_t Chunk = 65519;
  const std::size_t count = (profile.size() + Chunk - 1) / Chunk;
  std::vector<Bytes> segments;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name =
        std::string("ICC_PROFILE\0", 12) + static_cast<char>(i + 1) + static_cast<char>(count);
    const auto from = profile.begin() + static_cast<std::ptrdiff_t>(i * Chunk);
    segments.push_back(Segment(
        0xE2, name, Bytes(from, from + std::min<std::ptrdiff_t>(Chunk, profile.end() - from))));
  }
  return segments;
}

// ---- pictures ----

// Where the upright pixel (X, Y) is stored, in a stored picture of StoredWidth x StoredHeight,
// for each EXIF orientation (the standard's words: where the stored 0th row and column show).
std::pair<int, int> StoredPosition(int orientation, int x, int y, int sw, int sh) {
  switch (orientation) {
  case 2: // 0th row at the top, 0th column on the right
    return {sw - 1 - x, y};
  case 3: // bottom, right
    return {sw - 1 - x, sh - 1 - y};
  case 4: // bottom, left
    return {x, sh - 1 - y};
  case 5: // left, top
    return {y, x};
  case 6: // right, top
    return {y, sh - 1 - x};
  case 7: // right, bottom
    return {sw - 1 - y, sh - 1 - x};
  case 8: // left, bottom
    return {sw - 1 - y, x};
  default:
    return {x, y};
  }
}

// Upright (or, with Store, its stored form for Orientation) of a picture, pixel by pixel.
TBitmap Rearranged(const TBitmap& from, int orientation, bool store) {
  const bool swap = orientation >= 5;
  const int w = swap ? from.Height() : from.Width(), h = swap ? from.Width() : from.Height();
  TBitmap to;
  to.SetSize(w, h, from.BitsPerPixel());
  to.Palette = from.Palette;
  const int n = from.BitsPerPixel() / 8;
  const int uw = store ? from.Width() : w, uh = store ? from.Height() : h;
  const int sw = store ? w : from.Width(), sh = store ? h : from.Height();
  for (int y = 0; y < uh; ++y)
    for (int x = 0; x < uw; ++x) {
      const auto [c, r] = StoredPosition(orientation, x, y, sw, sh);
      if (store)
        std::memcpy(to.ScanLine(r) + c * n, from.ScanLine(y) + x * n, static_cast<std::size_t>(n));
      else
        std::memcpy(to.ScanLine(y) + x * n, from.ScanLine(r) + c * n, static_cast<std::size_t>(n));
    }
  return to;
}

// A one-component JPEG of the picture's green channel, as grey cameras and scanners write them.
Bytes GreyJPEG(const TBitmap& picture) {
  return test::MakeJpeg(picture.Width(), picture.Height(), 1, JCS_GRAYSCALE, 90, {}, {},
                        [&](int y, std::uint8_t* out) {
                          for (int x = 0; x < picture.Width(); ++x)
                            out[x] = picture.ScanLine(y)[3 * x + 1];
                        });
}

Bytes ColourJPEG(const TBitmap& picture) {
  Bytes out;
  EXPECT_TRUE(SaveJPEGToMemory(out, picture, 90));
  return out;
}

// ---- camera data, as a phone writes it ----

struct TPhoneData {
  int Orientation = 1;
  int PixelWidth = 0, PixelHeight = 0; // as stored
};

Bytes ExifOf(const TPhoneData& phone) {
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Quintaro Test Phone";
  exif["Exif.Image.Model"] = "QT-1";
  exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(phone.Orientation);
  exif["Exif.Photo.DateTimeOriginal"] = "2024:05:17 14:03:22";
  exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(phone.PixelWidth);
  exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(phone.PixelHeight);
  exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
  exif["Exif.GPSInfo.GPSLatitude"] = Exiv2::URationalValue(); // set below: three rationals
  exif["Exif.GPSInfo.GPSLatitude"].setValue("59/1 19/1 4512/100");
  const Bytes thumbnail = ColourJPEG(test::MakePicture(16, 12));
  Exiv2::ExifThumb(exif).setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  return Bytes(blob.begin(), blob.end());
}

Bytes XmpOf(const TPhoneData& phone) {
  Exiv2::XmpData xmp;
  xmp["Xmp.tiff.Orientation"] = std::to_string(phone.Orientation);
  xmp["Xmp.exif.PixelXDimension"] = std::to_string(phone.PixelWidth);
  xmp["Xmp.exif.PixelYDimension"] = std::to_string(phone.PixelHeight);
  const Exiv2::LangAltValue title("lang=x-default Harbour at dusk");
  xmp.add(Exiv2::XmpKey("Xmp.dc.title"), &title);
  Exiv2::XmpArrayValue keywords(Exiv2::xmpBag);
  keywords.read("harbour");
  keywords.read("boats");
  xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), &keywords);
  std::string packet;
  EXPECT_EQ(Exiv2::XmpParser::encode(packet, xmp), 0);
  return Bytes(packet.begin(), packet.end());
}

Bytes IptcOf() {
  Exiv2::IptcData iptc;
  iptc["Iptc.Application2.Keywords"] = "harbour";
  iptc["Iptc.Application2.Caption"] = "Boats at dusk";
  const Exiv2::DataBuf blocks = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
  return Bytes(blocks.pData_, blocks.pData_ + blocks.size_);
}

const std::string Comment = "Harbour at dusk, from the pier";

// A profile of Size bytes: the header fields a reader checks (its size, its colour space, its
// signature), and bytes that no other profile has.
Bytes Profile(std::size_t size, const char* space = "RGB ") {
  Bytes profile(size);
  for (std::size_t i = 0; i < size; ++i)
    profile[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  for (int i = 0; i < 4; ++i)
    profile[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  std::memcpy(profile.data() + 16, space, 4);
  std::memcpy(profile.data() + 36, "acsp", 4);
  return profile;
}

std::vector<Bytes> PhoneSegments(const TPhoneData& phone, const Bytes& profile) {
  std::vector<Bytes> s = {Segment(0xE1, ExifName, ExifOf(phone)),
                          Segment(0xE1, XmpName, XmpOf(phone))};
  for (const Bytes& chunk : IccSegments(profile))
    s.push_back(chunk);
  s.push_back(Segment(0xED, IptcName, IptcOf()));
  s.push_back(Segment(0xFE, "", Bytes(Comment.begin(), Comment.end())));
  return s;
}

TConvertResult Convert(const std::string& from, const std::string& to, int size, bool strip = false,
                       bool noEnlarge = false) {
  TConvertOptions options;
  options.Size = size;
  options.StripMetadata = strip;
  options.NoEnlarge = noEnlarge;
  return ConvertImageFile(0, U16(from), U16(to), options);
}

// The result as Exiv2 reads it from its file.
struct TReadBack {
  Exiv2::ExifData Exif;
  Exiv2::XmpData Xmp;
  Exiv2::IptcData Iptc;
  std::string Comment;
  Bytes Icc;
};

TReadBack ReadBack(const std::string& path) {
  auto image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  TReadBack back{image->exifData(), image->xmpData(), image->iptcData(), image->comment(), {}};
  if (image->iccProfileDefined())
    back.Icc.assign(image->iccProfile()->pData_,
                    image->iccProfile()->pData_ + image->iccProfile()->size_);
  return back;
}

std::string ExifText(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  return it == exif.end() ? "(none)" : it->toString();
}

std::string XmpText(const Exiv2::XmpData& xmp, const char* key) {
  const auto it = xmp.findKey(Exiv2::XmpKey(key));
  return it == xmp.end() ? "(none)" : it->toString();
}

// ---- orientation ----

// Each orientation, in colour and grey, resampled and through the copy path: the photo stored
// turned, with its tag, converts to the very bytes the same pixels give when stored upright.
TEST(PhotoData, EveryOrientationGivesTheUprightPicturesBytes) {
  TTempDir dir;
  const int uprightWidth = 45, uprightHeight = 29;
  const TBitmap upright = test::MakePicture(uprightWidth, uprightHeight, 3);
  for (const bool grey : {false, true})
    for (int orientation = 1; orientation <= 8; ++orientation)
      for (const int size : {40, uprightWidth}) {
        SCOPED_TRACE(testing::Message() << (grey ? "grey" : "colour") << ", orientation "
                                        << orientation << ", size " << size);
        const TBitmap stored = Rearranged(upright, orientation, true);
        const std::string name = std::to_string(orientation) + (grey ? "g" : "c");
        const std::string source = dir / (name + ".jpg");
        const TPhoneData phone{orientation, stored.Width(), stored.Height()};
        WriteFileBytes(source, WithSegments(grey ? GreyJPEG(stored) : ColourJPEG(stored),
                                            {Segment(0xE1, ExifName, ExifOf(phone))}));
        // The same decoded pixels, turned upright here and kept losslessly in a BMP.
        TBitmap decoded;
        ASSERT_TRUE(LoadJPEGFile(U16(source), decoded));
        ASSERT_EQ(decoded.BitsPerPixel(), grey ? 8 : 24);
        test::SaveBMPFile(dir / (name + ".bmp"), Rearranged(decoded, orientation, false));

        const TConvertResult turned = Convert(source, dir / "turned.jpg", size, true);
        ASSERT_TRUE(turned.Converted());
        ASSERT_TRUE(Convert(dir / (name + ".bmp"), dir / "upright.jpg", size, true).Converted());
        EXPECT_EQ(turned.Width, size);
        EXPECT_EQ(turned.Height, size == 40 ? 26 : uprightHeight);
        EXPECT_EQ(ReadFileBytes(dir / "turned.jpg"), ReadFileBytes(dir / "upright.jpg"));
        // With the camera data kept, only its markers differ.
        ASSERT_TRUE(Convert(source, dir / "kept.jpg", size).Converted());
        EXPECT_EQ(WithoutMetadata(ReadFileBytes(dir / "kept.jpg")),
                  ReadFileBytes(dir / "upright.jpg"));
      }
}

// The turns themselves, on sides that are no multiple of the transpose's tiles.
TEST(PhotoData, TurnUprightMatchesThePixelByPixelTurn) {
  for (const int bits : {8, 24})
    for (int orientation = 0; orientation <= 9; ++orientation) {
      SCOPED_TRACE(testing::Message() << bits << " bits, orientation " << orientation);
      TBitmap stored = test::MakePicture(71, 38, 5);
      if (bits == 8) {
        TBitmap indices;
        indices.SetSize(71, 38, 8);
        indices.Palette.resize(256);
        for (int y = 0; y < 38; ++y)
          for (int x = 0; x < 71; ++x)
            indices.ScanLine(y)[x] = stored.ScanLine(y)[3 * x];
        stored = indices;
      }
      const TBitmap expected =
          orientation >= 1 && orientation <= 8 ? Rearranged(stored, orientation, false) : stored;
      TBitmap turned = stored;
      TurnUpright(turned, orientation);
      ASSERT_EQ(turned.Width(), expected.Width());
      ASSERT_EQ(turned.Height(), expected.Height());
      ASSERT_EQ(turned.BitsPerPixel(), bits);
      EXPECT_EQ(turned.Palette, stored.Palette);
      for (int y = 0; y < expected.Height(); ++y)
        ASSERT_EQ(std::memcmp(turned.ScanLine(y), expected.ScanLine(y),
                              static_cast<std::size_t>(expected.Width() * bits / 8)),
                  0)
            << "row " << y;
    }
}

TEST(PhotoData, ExifOrientationReadsOnlyAValidTag) {
  // A TIFF header and one IFD of one entry: tag, type, count, value.
  const auto tiff = [](bool bigEndian, std::uint16_t type, std::uint32_t count,
                       std::uint16_t value) {
    Bytes b;
    const auto u16 = [&](std::uint16_t v) {
      b.push_back(static_cast<std::uint8_t>(bigEndian ? v >> 8 : v & 0xFF));
      b.push_back(static_cast<std::uint8_t>(bigEndian ? v & 0xFF : v >> 8));
    };
    const auto u32 = [&](std::uint32_t v) {
      u16(static_cast<std::uint16_t>(bigEndian ? v >> 16 : v & 0xFFFF));
      u16(static_cast<std::uint16_t>(bigEndian ? v & 0xFFFF : v >> 16));
    };
    b.push_back(bigEndian ? 'M' : 'I');
    b.push_back(bigEndian ? 'M' : 'I');
    u16(42);
    u32(8);
    u16(1);
    u16(0x0112);
    u16(type);
    u32(count);
    if (type == 4) { // a LONG fills the value field
      u32(value);
    } else {
      u16(value);
      u16(0);
    }
    u32(0);
    return b;
  };
  const Bytes six = tiff(false, 3, 1, 6);
  const struct {
    const char* What;
    Bytes Data;
    int Expected;
  } cases[] = {
      {"little-endian 6", tiff(false, 3, 1, 6), 6},
      {"big-endian 8", tiff(true, 3, 1, 8), 8},
      {"value 9", tiff(false, 3, 1, 9), 0},
      {"value 0", tiff(true, 3, 1, 0), 0},
      // Written as a LONG by some programs, and read by others.
      {"a little-endian LONG", tiff(false, 4, 1, 6), 6},
      {"a big-endian LONG", tiff(true, 4, 1, 8), 8},
      {"a SSHORT", tiff(false, 8, 1, 6), 0},
      {"two values", tiff(false, 3, 2, 6), 0},
      {"cut in the entry", Bytes(six.begin(), six.begin() + 16), 0},
      {"no TIFF header", Bytes{'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ExifOrientation(c.Data.data(), c.Data.size()), c.Expected);
  }
}

// ---- camera data and profile ----

class PhotoDataFiles : public testing::Test {
protected:
  // A portrait photo as a phone stores it: 29 x 45 pixels on their side, orientation 6, EXIF
  // with a thumbnail, XMP, IPTC, a comment and a profile of three APP2 chunks.
  void SetUp() override {
    const TBitmap stored = Rearranged(test::MakePicture(45, 29, 9), 6, true);
    WriteFileBytes(Dir / "phone.jpg",
                   WithSegments(ColourJPEG(stored), PhoneSegments({6, 29, 45}, Icc)));
  }
  TTempDir Dir;
  const Bytes Icc = Profile(150000);
};

TEST_F(PhotoDataFiles, DefaultModeKeepsAndCorrectsTheCameraData) {
  const TConvertResult result = Convert(Dir / "phone.jpg", Dir / "out.jpg", 40);
  ASSERT_TRUE(result.Converted());
  EXPECT_TRUE(result.Warnings.empty());
  EXPECT_EQ(result.Width, 40);
  EXPECT_EQ(result.Height, 26);
  const TReadBack back = ReadBack(Dir / "out.jpg");
  EXPECT_EQ(ExifText(back.Exif, "Exif.Image.Orientation"), "1");
  EXPECT_EQ(ExifText(back.Exif, "Exif.Photo.PixelXDimension"), "40");
  EXPECT_EQ(ExifText(back.Exif, "Exif.Photo.PixelYDimension"), "26");
  EXPECT_EQ(ExifText(back.Exif, "Exif.Image.Make"), "Quintaro Test Phone");
  EXPECT_EQ(ExifText(back.Exif, "Exif.Photo.DateTimeOriginal"), "2024:05:17 14:03:22");
  EXPECT_EQ(ExifText(back.Exif, "Exif.GPSInfo.GPSLatitude"), "59/1 19/1 4512/100");
  for (const auto& datum : back.Exif)
    EXPECT_NE(datum.groupName(), "Thumbnail") << datum.key();
  EXPECT_EQ(XmpText(back.Xmp, "Xmp.tiff.Orientation"), "1");
  EXPECT_EQ(XmpText(back.Xmp, "Xmp.exif.PixelXDimension"), "40");
  EXPECT_EQ(XmpText(back.Xmp, "Xmp.exif.PixelYDimension"), "26");
  EXPECT_EQ(XmpText(back.Xmp, "Xmp.dc.title"), "lang=\"x-default\" Harbour at dusk");
  EXPECT_EQ(XmpText(back.Xmp, "Xmp.dc.subject"), "harbour, boats");
  const auto keywords = back.Iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Keywords"));
  ASSERT_NE(keywords, back.Iptc.end());
  EXPECT_EQ(keywords->toString(), "harbour");
  EXPECT_EQ(back.Comment, Comment);
  EXPECT_EQ(back.Icc, Icc);
}

TEST_F(PhotoDataFiles, StripModeRemovesTheCameraDataAndKeepsTheProfile) {
  const TConvertResult result = Convert(Dir / "phone.jpg", Dir / "out.jpg", 40, true);
  ASSERT_TRUE(result.Converted());
  const TReadBack back = ReadBack(Dir / "out.jpg");
  EXPECT_TRUE(back.Exif.empty());
  EXPECT_TRUE(back.Xmp.empty());
  EXPECT_TRUE(back.Iptc.empty());
  EXPECT_EQ(back.Comment, "");
  EXPECT_EQ(back.Icc, Icc);
  // The profile is all there is besides the picture.
  std::size_t scan = 0;
  for (const auto& [code, bytes] : Segments(ReadFileBytes(Dir / "out.jpg"), &scan))
    EXPECT_TRUE(code < 0xE1 || code == 0xE2 || (code > 0xEF && code != 0xFE)) << int(code);
}

TEST_F(PhotoDataFiles, BmpResultsCarryNothing) {
  ASSERT_TRUE(Convert(Dir / "phone.jpg", Dir / "out.bmp", 40).Converted());
  TBitmap read;
  ASSERT_TRUE(LoadBMPFile(U16(Dir / "out.bmp"), read));
  EXPECT_EQ(read.Width(), 40); // upright
  EXPECT_EQ(read.Height(), 26);
  EXPECT_EQ(ReadFileBytes(Dir / "out.bmp").size(), 54u + 40u * 3u * 26u);
}

// A result's pixels are RGB: it carries a profile only when the profile describes RGB, never a
// CMYK profile on a colour photo (programs that honour it would read the result as inks), nor a
// grey one on a grey photo, whose result has three channels.
TEST(PhotoData, OnlyAnRgbProfileIsCarried) {
  TTempDir dir;
  const TBitmap picture = test::MakePicture(45, 29, 7);
  const struct {
    const char* Space;
    bool Grey, Carried;
  } cases[] = {
      {"RGB ", false, true},
      {"CMYK", false, false},
      {"GRAY", true, false},
      {"Lab ", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Space << (c.Grey ? " on a grey photo" : ""));
    const Bytes profile = Profile(3000, c.Space);
    WriteFileBytes(dir / "in.jpg", WithSegments(c.Grey ? GreyJPEG(picture) : ColourJPEG(picture),
                                                IccSegments(profile)));
    ASSERT_TRUE(Convert(dir / "in.jpg", dir / "out.jpg", 40).Converted());
    EXPECT_EQ(ReadBack(dir / "out.jpg").Icc, c.Carried ? profile : Bytes());
  }
}

// A block of camera data that Exiv2 cannot read is left out with a note that names the block;
// the photo is converted and keeps what could be read.
TEST(PhotoData, UnreadableCameraDataIsLeftOutWithANote) {
  TTempDir dir;
  const TPhoneData phone{1, 45, 29};
  const std::string junk = "this is no metadata at all \x01\x02\xFF";
  Bytes badIptc = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 12, 0x1C, 0x02};
  badIptc.insert(badIptc.end(), {0x19, 0xFF, 0xFF, 'x'});
  const struct {
    const char* What;
    Bytes Segment;
    const char* Block;
    TFailureKind Note;
  } cases[] = {
      {"EXIF", Segment(0xE1, ExifName, Bytes(junk.begin(), junk.end())), "EXIF",
       TFailureKind::ExifLeftOut},
      {"EXIF of a header only", Segment(0xE1, ExifName, Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}),
       "EXIF", TFailureKind::ExifLeftOut},
      {"XMP", Segment(0xE1, XmpName, Bytes(junk.begin(), junk.end())), "XMP",
       TFailureKind::XmpLeftOut},
      {"IPTC", Segment(0xED, IptcName, badIptc), "IPTC", TFailureKind::IptcLeftOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<Bytes> segments = {c.Segment,
                                   Segment(0xFE, "", Bytes(Comment.begin(), Comment.end()))};
    if (std::string(c.Block) != "EXIF")
      segments.push_back(Segment(0xE1, ExifName, ExifOf(phone)));
    WriteFileBytes(dir / "in.jpg",
                   WithSegments(ColourJPEG(test::MakePicture(45, 29, 2)), segments));
    const TConvertResult result = Convert(dir / "in.jpg", dir / "out.jpg", 40);
    ASSERT_TRUE(result.Converted());
    ASSERT_EQ(result.Warnings.size(), 1u);
    EXPECT_EQ(result.Warnings[0].Kind, c.Note) << result.Warnings[0].Detail;
    const TReadBack back = ReadBack(dir / "out.jpg");
    EXPECT_EQ(back.Comment, Comment);
    if (std::string(c.Block) != "EXIF")
      EXPECT_EQ(ExifText(back.Exif, "Exif.Image.Make"), "Quintaro Test Phone");
    else
      EXPECT_TRUE(back.Exif.empty());
  }
}

// ---- camera data as other programs write it, byte by byte ----

// One IFD entry, its value in the entry's own field (little-endian).
struct TEntry {
  std::uint16_t Tag, Type;
  std::uint32_t Count, Value;
};
constexpr std::uint16_t Short = 3, Long = 4, Ascii = 2;

// A little-endian TIFF block: IFD0 of Entries and, when Sub has any, an EXIF directory of Sub
// that IFD0 points to.
Bytes TiffOf(std::vector<TEntry> ifd0, const std::vector<TEntry>& sub = {}) {
  Bytes b;
  const auto u16 = [&](std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  if (!sub.empty())
    ifd0.push_back(
        {0x8769, Long, 1, static_cast<std::uint32_t>(8 + 2 + 12 * (ifd0.size() + 1) + 4)});
  b.insert(b.end(), {'I', 'I'});
  u16(42);
  u32(8);
  for (const std::vector<TEntry>* ifd : {&std::as_const(ifd0), &sub}) {
    if (ifd->empty())
      continue;
    u16(static_cast<std::uint32_t>(ifd->size()));
    for (const TEntry& e : *ifd) {
      u16(e.Tag);
      u16(e.Type);
      u32(e.Count);
      u32(e.Value);
    }
    u32(0);
  }
  return b;
}

const TEntry Make = {0x010F, Ascii, 4, 'Q' | 'T' << 8 | '1' << 16}; // "QT1"

// Entries of a directory that Exiv2 refuses for their number.
std::vector<TEntry> ManyEntries() {
  std::vector<TEntry> many;
  for (std::uint16_t tag = 0; tag < 300; ++tag)
    many.push_back({static_cast<std::uint16_t>(0xC000 + tag), Short, 1, tag});
  return many;
}

// The values of every orientation entry of a TIFF block's IFD0, in either byte order.
std::vector<std::uint32_t> OrientationEntries(const Bytes& tiff) {
  std::vector<std::uint32_t> values;
  if (tiff.size() < 8)
    return values;
  const bool big = tiff[0] == 'M';
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return big ? tiff[at] << 8 | tiff[at + 1] : tiff[at + 1] << 8 | tiff[at];
  };
  const auto u32 = [&](std::size_t at) {
    return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
  };
  const std::size_t ifd = u32(4);
  for (std::size_t i = 0, n = u16(ifd); i < n; ++i) {
    const std::size_t at = ifd + 2 + 12 * i;
    if (u16(at) == 0x0112)
      values.push_back(u16(at + 2) == Short ? u16(at + 8) : u32(at + 8));
  }
  return values;
}

// What a photo's result holds as the reader takes it back.
TJpegMarkers MarkersOf(const std::string& path) {
  TBitmap picture;
  TJpegMarkers markers;
  EXPECT_TRUE(LoadJPEGFile(U16(path), picture, false, {}, nullptr, &markers));
  return markers;
}

// Orientation written in ways the standard does not expect: the photo is still turned by it, and
// the result holds no orientation but 1 however many entries there were.
TEST(PhotoData, EveryOrientationEntryOfAnyTypeIsReadAndSetUpright) {
  TTempDir dir;
  const TBitmap stored = Rearranged(test::MakePicture(45, 29, 11), 6, true); // 29 x 45
  const struct {
    const char* What;
    std::vector<TEntry> Ifd0;
  } cases[] = {
      {"two entries, 6 and 7", {Make, {0x0112, Short, 1, 6}, {0x0112, Short, 1, 7}}},
      {"a LONG", {Make, {0x0112, Long, 1, 6}}},
      {"a LONG and a SHORT", {Make, {0x0112, Long, 1, 6}, {0x0112, Short, 1, 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(dir / "in.jpg",
                   WithSegments(ColourJPEG(stored), {Segment(0xE1, ExifName, TiffOf(c.Ifd0))}));
    const TConvertResult result = Convert(dir / "in.jpg", dir / "out.jpg", 45);
    ASSERT_TRUE(result.Converted());
    EXPECT_TRUE(result.Warnings.empty());
    EXPECT_EQ(result.Width, 45); // turned upright by the first entry
    EXPECT_EQ(result.Height, 29);
    const TJpegMarkers back = MarkersOf(dir / "out.jpg");
    const std::vector<std::uint32_t> entries = OrientationEntries(back.Exif);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries, std::vector<std::uint32_t>(entries.size(), 1u));
    EXPECT_EQ(ExifText(ReadBack(dir / "out.jpg").Exif, "Exif.Image.Make"), "QT1");
  }
}

// EXIF that Exiv2 refuses, as a whole or in part, is not dropped in silence: the note says which,
// in Exiv2's words, and what it could read is carried.
TEST(PhotoData, RefusedExifDirectoriesAreNamed) {
  TTempDir dir;
  const struct {
    const char* What;
    Bytes Exif;
    TFailureKind Note;
    const char* Make; // in the result
  } cases[] = {
      {"IFD0 of 300 entries", TiffOf(ManyEntries()), TFailureKind::ExifLeftOut, "(none)"},
      {"an EXIF directory of 300 entries", TiffOf({Make}, ManyEntries()),
       TFailureKind::ExifPartlyLeftOut, "QT1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(dir / "in.jpg", WithSegments(ColourJPEG(test::MakePicture(45, 29, 2)),
                                                {Segment(0xE1, ExifName, c.Exif)}));
    const TConvertResult result = Convert(dir / "in.jpg", dir / "out.jpg", 40);
    ASSERT_TRUE(result.Converted());
    ASSERT_EQ(result.Warnings.size(), 1u);
    EXPECT_EQ(result.Warnings[0].Kind, c.Note);
    EXPECT_NE(result.Warnings[0].Detail.find("300 entries"), std::string::npos)
        << result.Warnings[0].Detail;
    EXPECT_EQ(ExifText(ReadBack(dir / "out.jpg").Exif, "Exif.Image.Make"), c.Make);
  }
}

// An XMP packet as some editors write it, with a property twice, which Exiv2 refuses: carried
// unchanged when it says nothing the result changes, else left out with a note in Exiv2's words;
// the EXIF is kept either way.
TEST(PhotoData, RefusedXmpIsCarriedWhenNothingInItNeedsCorrecting) {
  TTempDir dir;
  const auto packet = [](const std::string& properties) {
    const std::string text =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
        "    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "   <dc:title><rdf:Alt><rdf:li "
        "xml:lang=\"x-default\">Harbour</rdf:li></rdf:Alt></dc:title>\n" +
        properties +
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>";
    return Bytes(text.begin(), text.end());
  };
  const std::string twice = "   <exif:Orientation>1</exif:Orientation>\n"
                            "   <exif:Orientation>1</exif:Orientation>\n";
  const struct {
    const char* What;
    std::string Properties;
    bool Carried;
  } cases[] = {
      {"orientation 1, twice", twice, true},
      {"orientation 1 twice and an upright tiff:Orientation attribute-free",
       twice + "   <tiff:Orientation> 1 </tiff:Orientation>\n", true},
      {"orientation 6, twice",
       "   <exif:Orientation>6</exif:Orientation>\n"
       "   <exif:Orientation>6</exif:Orientation>\n",
       false},
      {"pixel dimensions", twice + "   <exif:PixelXDimension>45</exif:PixelXDimension>\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes xmp = packet(c.Properties);
    WriteFileBytes(dir / "in.jpg", WithSegments(ColourJPEG(test::MakePicture(45, 29, 2)),
                                                {Segment(0xE1, ExifName, ExifOf({1, 45, 29})),
                                                 Segment(0xE1, XmpName, xmp)}));
    const TConvertResult result = Convert(dir / "in.jpg", dir / "out.jpg", 40);
    ASSERT_TRUE(result.Converted());
    const TJpegMarkers back = MarkersOf(dir / "out.jpg");
    if (c.Carried) {
      EXPECT_TRUE(result.Warnings.empty());
      EXPECT_EQ(back.Xmp, xmp);
    } else {
      ASSERT_EQ(result.Warnings.size(), 1u);
      EXPECT_EQ(result.Warnings[0].Kind, TFailureKind::XmpLeftOut);
      EXPECT_NE(result.Warnings[0].Detail.find("XMP Toolkit"), std::string::npos)
          << result.Warnings[0].Detail;
      EXPECT_TRUE(back.Xmp.empty());
    }
    EXPECT_EQ(ExifText(ReadBack(dir / "out.jpg").Exif, "Exif.Image.Make"), "Quintaro Test Phone");
  }
}

// Extended XMP is not carried, so the main packet no longer names it; the rest of it stays.
TEST(PhotoData, TheMainPacketNamesNoExtensionThatIsNotCarried) {
  TTempDir dir;
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  const std::string packet =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmpNote:HasExtendedXMP=\"" +
      guid +
      "\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour at "
      "dusk</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
  // The extension: its GUID, full length and offset, then its part of the extended packet.
  const std::string extended = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  Bytes extension(guid.begin(), guid.end());
  for (const std::uint32_t v : {static_cast<std::uint32_t>(extended.size()), 0u})
    for (int shift = 24; shift >= 0; shift -= 8)
      extension.push_back(static_cast<std::uint8_t>(v >> shift));
  extension.insert(extension.end(), extended.begin(), extended.end());
  WriteFileBytes(
      dir / "in.jpg",
      WithSegments(
          ColourJPEG(test::MakePicture(45, 29, 2)),
          {Segment(0xE1, XmpName, Bytes(packet.begin(), packet.end())),
           Segment(0xE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35), extension)}));
  const TConvertResult result = Convert(dir / "in.jpg", dir / "out.jpg", 40);
  ASSERT_TRUE(result.Converted());
  EXPECT_TRUE(result.Warnings.empty());
  const TReadBack back = ReadBack(dir / "out.jpg");
  EXPECT_EQ(XmpText(back.Xmp, "Xmp.xmpNote.HasExtendedXMP"), "(none)");
  EXPECT_EQ(XmpText(back.Xmp, "Xmp.dc.title"), "lang=\"x-default\" Harbour at dusk");
  const Bytes out = ReadFileBytes(dir / "out.jpg");
  EXPECT_EQ(std::search(out.begin(), out.end(), guid.begin(), guid.end()), out.end());
}

// A photo without camera data, or whose data says it is upright, gives the bytes it always gave
// when the data is stripped; kept, the data adds its markers and changes nothing else.
TEST(PhotoData, UprightPhotosKeepTheirBytes) {
  TTempDir dir;
  const Bytes plain = ColourJPEG(test::MakePicture(45, 29, 4));
  WriteFileBytes(dir / "plain.jpg", plain);
  WriteFileBytes(dir / "tagged.jpg", WithSegments(plain, PhoneSegments({1, 45, 29}, {})));
  for (const int size : {40, 45, 60}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(Convert(dir / "plain.jpg", dir / "plain-out.jpg", size).Converted());
    ASSERT_TRUE(Convert(dir / "tagged.jpg", dir / "strip-out.jpg", size, true).Converted());
    ASSERT_TRUE(Convert(dir / "tagged.jpg", dir / "kept-out.jpg", size).Converted());
    const Bytes today = ReadFileBytes(dir / "plain-out.jpg");
    // What the resampler alone writes, through the same encoder without markers.
    EXPECT_EQ(ReadFileBytes(dir / "strip-out.jpg"), today);
    const Bytes kept = ReadFileBytes(dir / "kept-out.jpg");
    EXPECT_NE(kept, today);
    EXPECT_EQ(WithoutMetadata(kept), today);
  }
}

// Never enlarge: a photo whose upright longer side is at most Size keeps its size, through the
// copy path (the same bytes as asking for its own size); larger ones still shrink.
TEST(PhotoData, NeverEnlargeKeepsSmallPhotosAsTheyAre) {
  TTempDir dir;
  const TBitmap upright = test::MakePicture(30, 20, 6);
  const struct {
    int Orientation, Size;
    bool NoEnlarge;
    int Width, Height;
  } cases[] = {
      {1, 100, true, 30, 20}, {6, 100, true, 30, 20}, {1, 100, false, 100, 67},
      {6, 25, true, 25, 17},  {8, 30, true, 30, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.Orientation << ", size " << c.Size
                                    << (c.NoEnlarge ? ", never enlarge" : ""));
    const TBitmap stored = Rearranged(upright, c.Orientation, true);
    const TPhoneData phone{c.Orientation, stored.Width(), stored.Height()};
    WriteFileBytes(dir / "in.jpg",
                   WithSegments(ColourJPEG(stored), {Segment(0xE1, ExifName, ExifOf(phone))}));
    const TConvertResult result =
        Convert(dir / "in.jpg", dir / "out.jpg", c.Size, true, c.NoEnlarge);
    ASSERT_TRUE(result.Converted());
    EXPECT_EQ(result.Width, c.Width);
    EXPECT_EQ(result.Height, c.Height);
    ASSERT_TRUE(
        Convert(dir / "in.jpg", dir / "own.jpg", std::max(c.Width, c.Height), true).Converted());
    EXPECT_EQ(ReadFileBytes(dir / "out.jpg"), ReadFileBytes(dir / "own.jpg"));
  }
}

// The memory check sees the upright picture, and no second one: the reader turns a picture stored
// on its side through a band of rows, and one that keeps its sides goes to the resampler row by
// row, so that only the picture on its side is ever held whole.
TEST(PhotoData, TheMemoryCheckCountsTheTurn) {
  TTempDir dir;
  const TBitmap upright = test::MakePicture(600, 400, 8);
  const std::vector<int> orientations = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const int orientation : orientations) {
    const TBitmap stored = Rearranged(upright, orientation, true);
    const TPhoneData phone{orientation, stored.Width(), stored.Height()};
    WriteFileBytes(dir / (std::to_string(orientation) + ".jpg"),
                   WithSegments(ColourJPEG(stored), {Segment(0xE1, ExifName, ExifOf(phone))}));
  }
  // The smallest budget, to 1 kB, that admits the photo.
  const auto least = [&](int orientation) {
    std::uint64_t refused = 0, admitted = 64u << 20;
    while (admitted - refused > 1024) {
      const std::uint64_t budget = (refused + admitted) / 2;
      SetMemoryBudgetLimit(budget);
      const TConvertResult r =
          Convert(dir / (std::to_string(orientation) + ".jpg"), dir / "out.jpg", 300, true);
      EXPECT_TRUE(r.Converted() || r.Failure.Kind == TFailureKind::TooLarge);
      (r.Converted() ? admitted : refused) = budget;
    }
    return static_cast<double>(admitted);
  };
  std::vector<double> budgets;
  for (const int orientation : orientations)
    budgets.push_back(least(orientation));
  SetMemoryBudgetLimit(0);
  const double picture = 600 * 400 * 3;
  for (std::size_t i = 1; i < orientations.size(); ++i) {
    SCOPED_TRACE(orientations[i]);
    // Mirrored or upside down, the rows still stream; on its side, the picture is held, less
    // the streaming resampler's ring of rows and give or take what the resampler's own memory
    // differs between a landscape and a portrait source.
    const double expected = i < 4 ? 0 : picture;
    EXPECT_NEAR(budgets[i] - budgets[0], expected, picture / 4);
  }
}

// The batch corrects several photos' data at once: every thread gets the same blocks.
TEST(PhotoData, CorrectionIsTheSameOnManyThreads) {
  TJpegMarkers source;
  source.Exif = ExifOf({6, 29, 45});
  source.Xmp = XmpOf({6, 29, 45});
  source.Iptc = IptcOf();
  source.Comment.assign(Comment.begin(), Comment.end());
  TJpegMarkers expected;
  ASSERT_TRUE(CorrectMetadata(source, 40, 26, expected).empty());
  ASSERT_FALSE(expected.Exif.empty());
  ASSERT_FALSE(expected.Xmp.empty());
  ASSERT_FALSE(expected.Iptc.empty());
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        TJpegMarkers result;
        const bool lost = !CorrectMetadata(source, 40, 26, result).empty();
        if (lost || result.Exif != expected.Exif || result.Xmp != expected.Xmp ||
            result.Iptc != expected.Iptc || result.Comment != expected.Comment)
          ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
} // namespace quintaro
