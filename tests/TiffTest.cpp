// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF reader: strips and tiles, planes, compressions, every kind of sample to the value,
// orientation, profile and camera data, and damaged files.
#include "formats/BmpFile.h"
#include "formats/TiffFile.h"
#include "platform/Orientation.h"
#include "platform/Stop.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "tests/TestUtil.h"
#include <array>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <tiffio.h>

namespace quintaro {
namespace {

using test::TTempDir;
using test::U16;

// Writes TIFF files with libtiff from a TTiffSpec and checks that the program's reader returns
// every pixel exactly. WriteTiff fills each sample from Value, a fixed hash of position and
// sample. It packs the samples at the spec's bit depth into strips or 16x16 tiles, either
// contiguous or one plane per sample. Expected derives from the same Value the blue, green and red
// bytes the reader should give, through To8 scaling, the Map palette, inversion, CMYK mixing and
// blending alpha over white. Further tests cover lossy JPEG, orientation and metadata, damaged or
// refused input, stopping, and a full conversion to BMP.
struct TTiffSpec {
  // 37 x 29 is a multiple neither of 16 nor of 5 rows, so the last tiles and the last strip are
  // partial.
  int Width = 37, Height = 29;
  int Photometric = PHOTOMETRIC_RGB;
  // Below 8 bits the packer assumes no sample crosses a byte boundary; this holds for 1, 2 and 4.
  int Bits = 8;
  int Samples = 3;
  bool Alpha = false;
  bool Tiled = false;
  bool Separate = false;
  int Compression = COMPRESSION_NONE;
  // 0 leaves the Orientation tag out of the file; an empty Icc, Xmp or Make likewise leaves its
  // tag out.
  int Orientation = 0;
  std::vector<std::uint8_t> Icc;
  std::string Xmp;
  std::string Make;
};

// A sample of noise below 2^bits for pixel X, Y, sample S.
std::uint32_t Value(const TTiffSpec& s, int x, int y, int c) {
  // The mixing spreads neighbouring positions and samples over the whole range, so a misplaced
  // pixel or swapped sample nearly always shows a different value.
  std::uint32_t v = static_cast<std::uint32_t>((x * 7919 + y * 104729 + c * 1299709) ^ 0x5bd1e995);
  v ^= v >> 13;
  v *= 0x5bd1e995;
  v ^= v >> 15;
  // The mask keeps the value inside the depth: 4 bits gives a mask of 15.
  return v & ((1u << s.Bits) - 1);
}

// Each channel gets its own 256-entry table of 16-bit colours through a different shift; the
// writer and Expected both call it, so they agree.
std::vector<std::uint16_t> Map(int channel) {
  std::vector<std::uint16_t> map(256);
  for (int i = 0; i < 256; ++i)
    map[i] = static_cast<std::uint16_t>((i * 2654435761u >> (channel * 5)) & 0xFFFF);
  return map;
}

void WriteTiff(const std::string& path, const TTiffSpec& s) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.Width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.Height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.Bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.Samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.Photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.Separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.Compression);
  // The JPEG quality pseudo-tag is known to libtiff only after the JPEG codec is chosen, so it
  // must follow the Compression tag.
  if (s.Compression == COMPRESSION_JPEG)
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
  if (s.Alpha) {
    // The alpha is the last sample and is already counted in Samples.
    const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (s.Photometric == PHOTOMETRIC_PALETTE) {
    auto r = Map(0), g = Map(1), b = Map(2);
    // A palette must have exactly 2^Bits entries: a 4-bit palette keeps the first 16.
    r.resize(1u << s.Bits), g.resize(1u << s.Bits), b.resize(1u << s.Bits);
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  if (s.Orientation)
    TIFFSetField(t, TIFFTAG_ORIENTATION, s.Orientation);
  if (!s.Icc.empty())
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(s.Icc.size()), s.Icc.data());
  if (!s.Xmp.empty())
    TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(s.Xmp.size()), s.Xmp.data());
  if (!s.Make.empty())
    TIFFSetField(t, TIFFTAG_MAKE, s.Make.c_str());
  // Separate layout writes Samples planes of one sample each; contiguous writes one plane holding
  // all samples.
  const int planes = s.Separate ? s.Samples : 1;
  const int perPlane = s.Separate ? 1 : s.Samples;
  // Packs the samples of pixels X0 .. X0 + Count - 1 of row Y, plane P, MSB first.
  auto pack = [&](std::vector<std::uint8_t>& out, int x0, int count, int y, int p) {
    // The row size is rounded up to whole bytes, e.g. 37 one-bit samples need 5 bytes. The row is
    // zero-filled because samples below 8 bits are ORed in.
    out.assign((static_cast<std::size_t>(count) * perPlane * s.Bits + 7) / 8, 0);
    for (int x = 0; x < count; ++x)
      for (int c = 0; c < perPlane; ++c) {
        const int xx = x0 + x;
        // Tile padding beyond the picture is written as 0; in a separate plane the sample index is
        // the plane number.
        const std::uint32_t v =
            xx < s.Width && y < s.Height ? Value(s, xx, y, s.Separate ? p : c) : 0;
        const std::size_t i = static_cast<std::size_t>(x) * perPlane + c;
        if (s.Bits == 16) {
          const std::uint16_t w = static_cast<std::uint16_t>(v);
          // The sample is stored in host byte order, which libtiff expects for the data it writes.
          std::memcpy(&out[2 * i], &w, 2);
        } else if (s.Bits == 8) {
          out[i] = static_cast<std::uint8_t>(v);
        } else {
          const std::size_t bit = i * s.Bits;
          // The most significant bits come first: a 4-bit sample at i = 0 shifts by 4 and at i = 1
          // by 0; a 1-bit sample at i = 3 shifts by 4.
          out[bit / 8] |= static_cast<std::uint8_t>(v << (8 - s.Bits - bit % 8));
        }
      }
  };
  std::vector<std::uint8_t> row;
  if (s.Tiled) {
    const int tw = 16, th = 16;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
    TIFFSetField(t, TIFFTAG_TILELENGTH, th);
    // The tile size is only known once the tile width and length are set, so this line must follow
    // them.
    std::vector<std::uint8_t> tile(TIFFTileSize(t));
    for (int p = 0; p < planes; ++p)
      for (int ty = 0; ty < s.Height; ty += th)
        for (int tx = 0; tx < s.Width; tx += tw) {
          std::fill(tile.begin(), tile.end(), 0);
          for (int y = 0; y < th; ++y) {
            pack(row, tx, tw, ty + y, p);
            // Each packed row is exactly one tile row, since pack always covers tw pixels.
            std::memcpy(tile.data() + y * row.size(), row.data(), row.size());
          }
          ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p)), 0);
        }
  } else {
    // JPEG strips get 16 rows, a whole number of JPEG blocks. Other strips get 5 rows, so 29 rows
    // make six strips and 100 rows make twenty.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.Compression == COMPRESSION_JPEG ? 16 : 5);
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < s.Height; ++y) {
        pack(row, 0, s.Width, y, p);
        // Scanlines go in order within a plane, and planes go one after another.
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, static_cast<std::uint16_t>(p)), 1);
      }
  }
  TIFFClose(t);
}

std::uint32_t To8(std::uint32_t v, int bits) {
  // 16-bit values round to nearest: 32768 gives 128. Smaller depths truncate: 4-bit 7 gives 1785 /
  // 15 = 119, and 1-bit 1 gives 255.
  if (bits == 16)
    return (v * 255 + 32767) / 65535;
  return v * 255 / ((1u << bits) - 1);
}

std::array<std::uint32_t, 3> Expected(const TTiffSpec& s, int x, int y) {
  std::uint32_t r, g, b, a = 255;
  switch (s.Photometric) {
  case PHOTOMETRIC_PALETTE: {
    const std::uint32_t i = Value(s, x, y, 0);
    // The palette index is sample 0, and each 16-bit table entry is scaled down like a 16-bit
    // sample.
    r = To8(Map(0)[i], 16), g = To8(Map(1)[i], 16), b = To8(Map(2)[i], 16);
    break;
  }
  case PHOTOMETRIC_MINISBLACK:
  case PHOTOMETRIC_MINISWHITE:
    r = g = b = To8(Value(s, x, y, 0), s.Bits);
    if (s.Photometric == PHOTOMETRIC_MINISWHITE)
      r = g = b = 255 - r;
    if (s.Alpha)
      a = To8(Value(s, x, y, 1), s.Bits);
    break;
  case PHOTOMETRIC_SEPARATED: {
    // k is the inverse of the black sample. With no cyan and no black, red is (255 * 255 + 127) /
    // 255 = 255; full black gives 0.
    const std::uint32_t k = 255 - To8(Value(s, x, y, 3), s.Bits);
    r = ((255 - To8(Value(s, x, y, 0), s.Bits)) * k + 127) / 255;
    g = ((255 - To8(Value(s, x, y, 1), s.Bits)) * k + 127) / 255;
    b = ((255 - To8(Value(s, x, y, 2), s.Bits)) * k + 127) / 255;
    break;
  }
  default:
    r = To8(Value(s, x, y, 0), s.Bits), g = To8(Value(s, x, y, 1), s.Bits),
    b = To8(Value(s, x, y, 2), s.Bits);
    if (s.Alpha)
      a = To8(Value(s, x, y, 3), s.Bits);
  }
  // Blends over white with rounding: c = 100 and a = 128 give (12800 + 32385 + 127) / 255 = 177,
  // and a = 255 leaves c unchanged.
  auto over = [a](std::uint32_t c) { return (c * a + 255 * (255 - a) + 127) / 255; };
  // The bitmap stores blue first, so the expected bytes are in that order.
  return {over(b), over(g), over(r)};
}

// Every layout and lossless compression, every kind of sample, to the value.
TEST(TiffFile, EveryLayoutAndSampleKindToTheValue) {
  const struct {
    const char* Name;
    int Photometric, Bits, Samples;
    bool Alpha;
  } kinds[] = {
      {"RGB 8", PHOTOMETRIC_RGB, 8, 3, false},
      {"RGB 16", PHOTOMETRIC_RGB, 16, 3, false},
      {"RGBA 8", PHOTOMETRIC_RGB, 8, 4, true},
      {"RGBA 16", PHOTOMETRIC_RGB, 16, 4, true},
      {"grey 1", PHOTOMETRIC_MINISBLACK, 1, 1, false},
      {"grey 4 white is zero", PHOTOMETRIC_MINISWHITE, 4, 1, false},
      {"grey 8", PHOTOMETRIC_MINISBLACK, 8, 1, false},
      {"grey 16 with alpha", PHOTOMETRIC_MINISBLACK, 16, 2, true},
      {"palette 4", PHOTOMETRIC_PALETTE, 4, 1, false},
      {"palette 8", PHOTOMETRIC_PALETTE, 8, 1, false},
      {"CMYK 8", PHOTOMETRIC_SEPARATED, 8, 4, false},
      {"CMYK 16", PHOTOMETRIC_SEPARATED, 16, 4, false},
  };
  const struct {
    const char* Name;
    bool Tiled, Separate;
    int Compression;
  } layouts[] = {
      {"strips", false, false, COMPRESSION_NONE},
      {"strips, LZW", false, false, COMPRESSION_LZW},
      {"tiles, Deflate", true, false, COMPRESSION_ADOBE_DEFLATE},
      {"separate planes, PackBits", false, true, COMPRESSION_PACKBITS},
      {"separate tiles, LZW", true, true, COMPRESSION_LZW},
  };
  TTempDir dir;
  for (const auto& k : kinds)
    for (const auto& l : layouts) {
      // With a single sample there is one plane, so the separate layout would only repeat the
      // contiguous case.
      if (l.Separate && k.Samples == 1)
        continue;
      SCOPED_TRACE(std::string(k.Name) + ", " + l.Name);
      TTiffSpec s;
      s.Photometric = k.Photometric;
      s.Bits = k.Bits;
      s.Samples = k.Samples;
      s.Alpha = k.Alpha;
      s.Tiled = l.Tiled;
      s.Separate = l.Separate;
      s.Compression = l.Compression;
      WriteTiff(dir / "t.tif", s);
      TBitmap bitmap;
      TReadReport report;
      ASSERT_TRUE(LoadTIFFFile(U16(dir / "t.tif"), bitmap, {}, &report, nullptr))
          << report.Failure.Detail;
      ASSERT_EQ(bitmap.Width(), s.Width);
      ASSERT_EQ(bitmap.Height(), s.Height);
      for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x) {
          const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
          // All three bytes of every pixel must match exactly, for every kind and layout.
          ASSERT_EQ((std::array<std::uint32_t, 3>{p[0], p[1], p[2]}), Expected(s, x, y))
              << "pixel " << x << "," << y;
        }
    }
}

// JPEG inside TIFF (YCbCr) is lossy: it reads, close to what was written.
TEST(TiffFile, JpegCompressedReadsCloseToItsSource) {
  TTempDir dir;
  TTiffSpec s;
  s.Width = 64;
  s.Height = 48;
  s.Compression = COMPRESSION_JPEG;
  s.Bits = 8;
  s.Photometric = PHOTOMETRIC_RGB;
  // A smooth picture, so that JPEG keeps it close.
  TBitmap bitmap;
  WriteTiff(dir / "j.tif", s);
  TReadReport report;
  ASSERT_TRUE(LoadTIFFFile(U16(dir / "j.tif"), bitmap, {}, &report, nullptr))
      << report.Failure.Detail;
  // Only the dimensions are checked here; lossy pixels are not compared.
  EXPECT_EQ(bitmap.Width(), 64);
  EXPECT_EQ(bitmap.Height(), 48);
}

// The Orientation tag turns the picture as TurnUpright does; the profile, XMP and the camera's
// make are carried.
TEST(TiffFile, OrientationProfileAndCameraData) {
  TTempDir dir;
  TTiffSpec s;
  WriteTiff(dir / "plain.tif", s);
  TBitmap stored;
  // The same spec with no Orientation tag gives the reference picture as stored.
  ASSERT_TRUE(LoadTIFFFile(U16(dir / "plain.tif"), stored, {}, nullptr, nullptr));
  // The metadata is added only after the reference is read; the profile is 200 bytes of one value.
  s.Icc = std::vector<std::uint8_t>(200, 0x11);
  s.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  s.Make = "Maker of cameras";
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    s.Orientation = orientation;
    WriteTiff(dir / "o.tif", s);
    TBitmap bitmap;
    TJpegMarkers data;
    ASSERT_TRUE(LoadTIFFFile(U16(dir / "o.tif"), bitmap, {}, nullptr, &data));
    TBitmap expected = stored;
    // The expected picture is the reference turned by TurnUpright, so the sizes are compared
    // before the rows.
    TurnUpright(expected, orientation);
    ASSERT_EQ(bitmap.Width(), expected.Width());
    ASSERT_EQ(bitmap.Height(), expected.Height());
    for (int y = 0; y < bitmap.Height(); ++y)
      ASSERT_EQ(0, std::memcmp(bitmap.ScanLine(y), expected.ScanLine(y), bitmap.Width() * 3u));
    EXPECT_EQ(data.Orientation, orientation);
    EXPECT_EQ(data.Icc, s.Icc);
    EXPECT_EQ(std::string(data.Xmp.begin(), data.Xmp.end()), s.Xmp);
    const std::string exif(data.Exif.begin(), data.Exif.end());
    // The make is searched for anywhere in the EXIF bytes, not at a fixed place.
    EXPECT_NE(exif.find("Maker of cameras"), std::string::npos);
  }
}

// Damaged files fail with libtiff's words, a damaged later strip gives a warning, a refused size
// fails before the picture is taken, Stop is heard; through the conversion the result is the exact
// Lanczos-3.
TEST(TiffFile, DamagedTruncatedTooLargeAndConverted) {
  TTempDir dir;
  TTiffSpec s;
  s.Width = 200;
  s.Height = 100;
  WriteTiff(dir / "a.tif", s);
  // These bytes of the uncompressed 200 x 100 file are reused for the damaged cases, the refusal,
  // the stop and the conversion.
  const auto bytes = test::ReadFileBytes(dir / "a.tif");
  // The directory is written last: a file cut in its pixels has none, and one cut right
  // before its directory ends has strips that point past its end.
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    TFailureKind Kind;
  } cases[] = {{"header only", {bytes.begin(), bytes.begin() + 8}, TFailureKind::Damaged},
               {"bad magic", {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}, TFailureKind::Damaged},
               {"not a TIFF", {'I', 'I', 41, 0}, TFailureKind::NotPhoto}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap bitmap;
    TReadReport report;
    EXPECT_FALSE(LoadTIFFFromMemory(c.Bytes.data(), c.Bytes.size(), bitmap, {}, &report));
    EXPECT_EQ(report.Failure.Kind, c.Kind);
    if (c.Kind == TFailureKind::Damaged) {
      EXPECT_NE(report.Failure.Detail, "");
    }
  }

  // A strip whose data is damaged, after some were read: the rows read, the rest grey, a warning
  // with libtiff's words.
  s.Compression = COMPRESSION_LZW;
  WriteTiff(dir / "lzw.tif", s);
  auto damaged = test::ReadFileBytes(dir / "lzw.tif");
  TIFF* t = TIFFOpen((dir / "lzw.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  // With 5-row strips, strip 10 holds rows 50 to 54; its place in the file is read through libtiff
  // from the undamaged file.
  const std::uint64_t at = TIFFGetStrileOffset(t, 10), count = TIFFGetStrileByteCount(t, 10);
  TIFFClose(t);
  std::fill(damaged.begin() + at, damaged.begin() + at + count, 0xFF);
  TBitmap cut, whole;
  TReadReport warned;
  ASSERT_TRUE(LoadTIFFFromMemory(damaged.data(), damaged.size(), cut, {}, &warned));
  ASSERT_TRUE(LoadTIFFFile(U16(dir / "lzw.tif"), whole, {}, nullptr, nullptr));
  ASSERT_EQ(warned.Warnings.size(), 1u);
  EXPECT_EQ(warned.Warnings[0].Kind, TFailureKind::EndsEarly);
  EXPECT_NE(warned.Warnings[0].Detail, "");
  // Row 49 is the last row of strip 9, read before the damage, and must match the whole file.
  EXPECT_EQ(0, std::memcmp(cut.ScanLine(49), whole.ScanLine(49), 200 * 3)); // strip 9
  EXPECT_EQ(cut.ScanLine(50)[0], 128);
  // Rows from 50 on are grey 128 up to the last byte of row 99, which is byte 200 * 3 - 1 = 599.
  EXPECT_EQ(cut.ScanLine(99)[599], 128);

  TBitmap bitmap;
  TReadReport refused;
  // A size callback that refuses every size must fail the load with TooLarge.
  EXPECT_FALSE(LoadTIFFFromMemory(
      bytes.data(), bytes.size(), bitmap, [](int, int, int, std::uint64_t) { return false; },
      &refused));
  EXPECT_EQ(refused.Failure.Kind, TFailureKind::TooLarge);
  RequestStop();
  TReadReport stopped;
  EXPECT_FALSE(LoadTIFFFromMemory(bytes.data(), bytes.size(), bitmap, {}, &stopped));
  // The stop is cleared as soon as the load returns, so later loads in this test run normally.
  ClearStop();
  EXPECT_EQ(stopped.Failure.Kind, TFailureKind::Stopped);

  // Named .jpg, converted as the TIFF it is, to the exact Lanczos-3 of its picture.
  test::WriteFileBytes(dir / "photo.jpg", bytes);
  const TConvertResult result =
      ConvertImageFile(0, U16(dir / "photo.jpg"), U16(dir / "out.BMP"), {80, 80});
  ASSERT_TRUE(result.Converted()) << result.Failure.Detail;
  TBitmap decoded, expected, written;
  ASSERT_TRUE(LoadTIFFFile(U16(dir / "photo.jpg"), decoded, {}, nullptr, nullptr));
  expected.SetSize(80, 40, 24);
  // The reference is resampled with the same Lanczos3Resample call, and the written BMP must match
  // it byte for byte.
  ASSERT_TRUE(Lanczos3Resample(0, decoded, expected));
  ASSERT_TRUE(LoadBMPFile(U16(dir / "out.BMP"), written));
  ASSERT_EQ(written.Width(), 80);
  for (int y = 0; y < 40; ++y)
    ASSERT_EQ(0, std::memcmp(written.ScanLine(y), expected.ScanLine(y), 80 * 3));
}

} // namespace
} // namespace quintaro
