// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of reading and writing BMP files and of widening bitmaps to 24 bits.
#include "platform/Bitmap.h"
#include "formats/BmpFile.h"
#include "tests/BmpBuilder.h"
#include "tests/TestUtil.h"
#include <climits>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace quintaro::test {
namespace {

std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// One pixel's value at any depth: the palette index, or the raw 16-, 24- or 32-bit value.
std::uint32_t Pixel(const TBitmap& bitmap, int x, int y) {
  const std::uint8_t* row = bitmap.ScanLine(y);
  switch (bitmap.BitsPerPixel()) {
  case 1:
    return (row[x / 8] >> (7 - x % 8)) & 1;
  case 4:
    return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
  case 8:
    return row[x];
  case 16:
    return row[2 * x] | row[2 * x + 1] << 8;
  case 24:
    return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
  default:
    return Get32({row + 4 * x, row + 4 * x + 4}, 0);
  }
}

// The pixels top row first, row by row.
std::vector<std::vector<std::uint32_t>> Pixels(const TBitmap& bitmap) {
  std::vector<std::vector<std::uint32_t>> rows(bitmap.Height());
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x)
      rows[y].push_back(Pixel(bitmap, x, y));
  return rows;
}

std::vector<std::uint8_t> SaveToBytes(const TBitmap& bitmap) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  EXPECT_TRUE(SaveBMP(file, bitmap));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(file)));
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  return bytes;
}

bool LoadBytes(const std::vector<std::uint8_t>& bytes, TBitmap& bitmap, const TAdmit& admit = {}) {
  return LoadBMPFromMemory(bytes.data(), bytes.size(), bitmap, admit);
}

// Every byte of every row random, padding included; a palette of PaletteSize random colours.
TBitmap RandomBitmap(int width, int height, int bits, std::size_t paletteSize, std::uint32_t seed) {
  std::mt19937 random(seed);
  TBitmap bitmap;
  bitmap.SetSize(width, height, bits);
  for (int y = 0; y < height; ++y)
    for (std::size_t i = 0; i < bitmap.Stride(); ++i)
      bitmap.ScanLine(y)[i] = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0; i < paletteSize; ++i)
    bitmap.Palette.push_back({static_cast<std::uint8_t>(random()),
                              static_cast<std::uint8_t>(random()),
                              static_cast<std::uint8_t>(random()), 0});
  return bitmap;
}

// A 4 x 3 picture of 8-bit indices into a palette of 3, as rows top first.
const std::vector<TRGBQuad> ThreeColors = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
const std::vector<std::vector<std::uint32_t>> Indices4x3 = {
    {0, 1, 2, 1}, {2, 2, 0, 0}, {1, 0, 1, 2}};

std::vector<std::uint8_t> Rows8(const std::vector<std::vector<std::uint32_t>>& rows, bool topDown) {
  TBitmap b;
  b.SetSize(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 8, true);
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x)
      b.ScanLine(static_cast<int>(y))[x] = static_cast<std::uint8_t>(rows[y][x]);
  return FileRows(b, topDown);
}

TBmpFields Indexed4x3(std::uint32_t headerSize, bool topDown) {
  TBmpFields f;
  f.HeaderSize = headerSize;
  f.Width = 4;
  f.Height = topDown ? -3 : 3;
  f.Bits = 8;
  f.ColorsUsed = 3;
  f.Palette = ThreeColors;
  f.Pixels = Rows8(Indices4x3, topDown);
  return f;
}

struct TRoundTrip {
  int Bits;
  std::size_t PaletteSize;
  std::uint32_t Masks[3]; // all 0: the defaults of the depth
  std::uint32_t Compression, ColorsUsed;
};

// Every depth is written with its palette or masks and read back to the same pixels, through a
// real file; the header's sizes and offsets are right and the padding bits are zero.
TEST(BmpFile, RoundTripEveryDepth) {
  const TRoundTrip cases[] = {
      {1, 2, {}, 0, 0},
      {4, 5, {}, 0, 5},
      {8, 256, {}, 0, 0},
      {16, 0, {}, 0, 0},
      {16, 0, {0xF800, 0x07E0, 0x001F}, 3, 0},
      {24, 0, {}, 0, 0},
      {32, 0, {}, 0, 0},
      {32, 0, {0x3FF00000, 0x000FFC00, 0x000003FF}, 3, 0},
  };
  TTempDir dir;
  for (const TRoundTrip& c : cases) {
    SCOPED_TRACE("bits " + std::to_string(c.Bits) + " compression " +
                 std::to_string(c.Compression));
    TBitmap bitmap = RandomBitmap(13, 3, c.Bits, c.PaletteSize, static_cast<std::uint32_t>(c.Bits));
    if (c.Masks[0] != 0) {
      bitmap.RedMask = c.Masks[0];
      bitmap.GreenMask = c.Masks[1];
      bitmap.BlueMask = c.Masks[2];
    }
    const std::string path = dir / "round.bmp";
    SaveBMPFile(path, bitmap);
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);

    const std::size_t stride = TBitmap::RowBytes(13, c.Bits);
    const std::size_t offBits = 54 + (c.Compression == 3 ? 12 : 0) + 4 * c.PaletteSize;
    ASSERT_EQ(bytes.size(), offBits + 3 * stride);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Get32(bytes, 2), bytes.size());
    EXPECT_EQ(Get32(bytes, 10), offBits);
    EXPECT_EQ(Get32(bytes, 14), 40u);
    EXPECT_EQ(Get32(bytes, 22), 3u); // bottom-up
    EXPECT_EQ(Get32(bytes, 30), c.Compression);
    EXPECT_EQ(Get32(bytes, 34), 3 * stride);
    EXPECT_EQ(Get32(bytes, 46), c.ColorsUsed);
    const std::size_t usedBits = 13 * static_cast<std::size_t>(c.Bits);
    for (int row = 0; row < 3; ++row)
      for (std::size_t bit = usedBits; bit < 8 * stride; ++bit)
        ASSERT_EQ((bytes[offBits + row * stride + bit / 8] >> (7 - bit % 8)) & 1, 0)
            << "row " << row << " bit " << bit;

    TBitmap read;
    ASSERT_TRUE(LoadBMPFile(U16(path), read));
    EXPECT_EQ(read.BitsPerPixel(), c.Bits);
    EXPECT_EQ(Pixels(read), Pixels(bitmap));
    EXPECT_EQ(read.Palette, bitmap.Palette);
    if (c.Bits == 16 || c.Bits == 32) {
      EXPECT_EQ(read.RedMask, bitmap.RedMask);
      EXPECT_EQ(read.GreenMask, bitmap.GreenMask);
      EXPECT_EQ(read.BlueMask, bitmap.BlueMask);
    }
    EXPECT_TRUE(read.OriginalFile.empty());
  }
}

// The core header, every longer header and both row orders give the same picture.
TEST(BmpFile, EveryHeaderFormReadsTheSamePixels) {
  const std::pair<std::uint32_t, bool> forms[] = {{12, false},  {40, false}, {40, true},
                                                  {52, false},  {56, true},  {108, false},
                                                  {124, false}, {124, true}};
  for (const auto& [headerSize, topDown] : forms) {
    SCOPED_TRACE("header " + std::to_string(headerSize) + (topDown ? " top-down" : ""));
    TBitmap read;
    // The core form has no colour count: its palette is cut to what lies before the pixels.
    ASSERT_TRUE(LoadBytes(BuildBmp(Indexed4x3(headerSize, topDown)), read));
    EXPECT_EQ(read.BitsPerPixel(), 8);
    EXPECT_EQ(Pixels(read), Indices4x3);
    EXPECT_EQ(read.Palette, ThreeColors);
  }
}

// Masks after a 40-byte header (with or without an alpha mask) and inside the longer headers.
TEST(BmpFile, BitFieldsInEveryHeaderForm) {
  struct TForm {
    std::uint32_t HeaderSize, Compression;
    std::vector<std::uint32_t> Masks;
  };
  const TForm forms[] = {{40, 3, {0xF800, 0x07E0, 0x001F}},
                         {40, 6, {0xF800, 0x07E0, 0x001F, 0}},
                         {52, 3, {0xF800, 0x07E0, 0x001F}},
                         {56, 6, {0xF800, 0x07E0, 0x001F, 0}},
                         {124, 3, {0xF800, 0x07E0, 0x001F, 0}}};
  const std::vector<std::vector<std::uint32_t>> pixels = {{0xFFFF, 0xF800, 0x07E0},
                                                          {0x001F, 0x0000, 0x8410}};
  for (const TForm& form : forms) {
    SCOPED_TRACE("header " + std::to_string(form.HeaderSize) + " compression " +
                 std::to_string(form.Compression));
    TBmpFields f;
    f.HeaderSize = form.HeaderSize;
    f.Compression = form.Compression;
    f.Masks = form.Masks;
    f.Width = 3;
    f.Height = 2;
    f.Bits = 16;
    for (int y = 1; y >= 0; --y) { // bottom-up
      for (std::uint32_t p : pixels[y])
        f.Pixels.insert(f.Pixels.end(), {std::uint8_t(p), std::uint8_t(p >> 8)});
      f.Pixels.insert(f.Pixels.end(), {0, 0});
    }
    TBitmap read;
    ASSERT_TRUE(LoadBytes(BuildBmp(f), read));
    EXPECT_EQ(read.BitsPerPixel(), 16);
    EXPECT_EQ(Pixels(read), pixels);
    EXPECT_EQ(read.RedMask, 0xF800u);
    EXPECT_EQ(read.GreenMask, 0x07E0u);
    EXPECT_EQ(read.BlueMask, 0x001Fu);

    // Widened, a full field gives 255 and a middle one rounds to the nearest.
    read.ConvertTo24Bit();
    EXPECT_EQ(Pixels(read), (std::vector<std::vector<std::uint32_t>>{{0xFFFFFF, 0xFF0000, 0x00FF00},
                                                                     {0x0000FF, 0, 0x848284}}));
  }
}

// A palette shorter than the depth allows is kept as read; an index past it widens to black.
TEST(BmpFile, ShortPaletteKeptAndIndexPastItIsBlack) {
  TBmpFields f = Indexed4x3(40, false);
  f.ColorsUsed = 2;
  f.Palette.resize(2);
  TBitmap read;
  ASSERT_TRUE(LoadBytes(BuildBmp(f), read));
  ASSERT_EQ(read.Palette.size(), 2u);
  read.ConvertTo24Bit();
  EXPECT_EQ(Pixel(read, 0, 0), 0x1E140Au); // index 0: red 30, green 20, blue 10
  EXPECT_EQ(Pixel(read, 2, 0), 0u);        // index 2
}

// Widening looks 1-, 4- and 8-bit indices up in the palette, across byte boundaries.
TEST(Bitmap, ConvertTo24BitLooksUpPalettes) {
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE("bits " + std::to_string(bits));
    TBitmap bitmap;
    bitmap.SetSize(10, 1, bits, true);
    bitmap.Palette = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    // Index 1 at x = 0 and x = 9; everything else 0.
    const int perByte = 8 / bits;
    bitmap.ScanLine(0)[0] = static_cast<std::uint8_t>(1 << (8 - bits));
    bitmap.ScanLine(0)[9 / perByte] |=
        static_cast<std::uint8_t>(1 << (8 - bits * (9 % perByte + 1)));
    if (bits > 1)
      bitmap.ScanLine(0)[4 / perByte] |= static_cast<std::uint8_t>(
          3 << (8 - bits * (4 % perByte + 1))); // index 3: past the palette
    bitmap.ConvertTo24Bit();
    ASSERT_EQ(bitmap.BitsPerPixel(), 24);
    for (int x = 0; x < 10; ++x) {
      SCOPED_TRACE("x " + std::to_string(x));
      const std::uint32_t expected = x == 0 || x == 9     ? 0x060504u
                                     : x == 4 && bits > 1 ? 0u
                                                          : 0x030201u;
      EXPECT_EQ(Pixel(bitmap, x, 0), expected);
    }
  }
}

// Every escape of RLE8 and RLE4; the picture is written back byte for byte while unchanged.
TEST(BmpFile, RunLengthEveryEscape) {
  struct TCase {
    const char* Name;
    bool FourBits;
    int Width;
    std::vector<std::uint8_t> Stream;
    std::vector<std::vector<std::uint32_t>> FileRows; // in the file's order: bottom row first
  };
  // Rows: a run and an odd absolute run (padded); a run and an early end of line; an absolute
  // run, then a delta one right and one down to a run; an early end of bitmap skips the last row.
  TRleStream rle8;
  rle8.Run(3, 5).Absolute({1, 2, 3}).EndOfLine().Run(2, 9).EndOfLine();
  rle8.Absolute({11, 12, 13}).Delta(1, 1).Run(2, 6).EndOfBitmap();
  // Rows: runs of alternating nibbles; 5 absolute nibbles (3 bytes, padded) and a delta to the
  // row's end and one down; a skipped row; an absolute run, and the data ends after its end of
  // line without an end of bitmap.
  TRleStream rle4(true);
  rle4.Run(5, 0x12).Run(2, 0xF0).EndOfLine().Absolute({3, 4, 5, 6, 7}).Delta(2, 1).EndOfLine();
  rle4.Absolute({8, 9, 10}).EndOfLine();
  // Some encoders code a row's padding too (5 pixels take 8 bytes): the pixels past the width
  // are dropped.
  TRleStream padded;
  padded.Run(8, 3).EndOfLine().Run(2, 4).Absolute({1, 2, 3, 4, 5, 6}).EndOfLine().EndOfBitmap();
  const TCase cases[] = {
      {"RLE8",
       false,
       6,
       rle8.Bytes,
       {{5, 5, 5, 1, 2, 3},
        {9, 9, 0, 0, 0, 0},
        {11, 12, 13, 0, 0, 0},
        {0, 0, 0, 0, 6, 6},
        {0, 0, 0, 0, 0, 0}}},
      {"RLE4",
       true,
       7,
       rle4.Bytes,
       {{1, 2, 1, 2, 1, 15, 0},
        {3, 4, 5, 6, 7, 0, 0},
        {0, 0, 0, 0, 0, 0, 0},
        {8, 9, 10, 0, 0, 0, 0}}},
      {"RLE8 into the padding", false, 5, padded.Bytes, {{3, 3, 3, 3, 3}, {4, 4, 1, 2, 3}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBmpFields f;
    f.Width = c.Width;
    f.Height = static_cast<int>(c.FileRows.size());
    f.Bits = c.FourBits ? 4 : 8;
    f.Compression = c.FourBits ? 2 : 1;
    f.Palette.resize(16, TRGBQuad{1, 2, 3, 0});
    f.ColorsUsed = 16;
    f.Pixels = c.Stream;
    const std::vector<std::uint8_t> bytes = BuildBmp(f);
    TBitmap read;
    ASSERT_TRUE(LoadBytes(bytes, read));
    EXPECT_EQ(read.BitsPerPixel(), f.Bits);
    const std::vector<std::vector<std::uint32_t>> topFirst(c.FileRows.rbegin(), c.FileRows.rend());
    EXPECT_EQ(Pixels(read), topFirst);
    EXPECT_EQ(read.OriginalFile, bytes);
    EXPECT_EQ(SaveToBytes(read), bytes);
    const TBitmap copy = read;
    EXPECT_EQ(SaveToBytes(copy), bytes);
  }
}

// A file that cannot be read fails and leaves the bitmap empty.
TEST(BmpFile, BrokenFilesFail) {
  auto plain = [] { return BuildBmp(Indexed4x3(40, false)); };
  auto with = [](auto change) {
    TBmpFields f = Indexed4x3(40, false);
    change(f);
    return BuildBmp(f);
  };
  auto rle = [](std::vector<std::uint8_t> stream, int width = 4, int height = 2) {
    TBmpFields f;
    f.Width = width;
    f.Height = height;
    f.Bits = 8;
    f.Compression = 1;
    f.Palette = ThreeColors;
    f.ColorsUsed = 3;
    f.Pixels = std::move(stream);
    return BuildBmp(f);
  };
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  std::vector<std::uint8_t> notBm = plain();
  notBm[0] = 'X';
  std::vector<std::uint8_t> garbage(200);
  std::mt19937 random(7);
  for (auto& b : garbage)
    b = static_cast<std::uint8_t>(random());
  TBmpFields masks16;
  masks16.Bits = 16;
  masks16.Compression = 3;
  masks16.Masks = {0xF800, 0x07E0, 0x001F};
  masks16.Pixels.resize(4);

  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"not BM", notBm},
      {"garbage", garbage},
      {"file header only", cut(plain(), 14)},
      {"header cut short", cut(plain(), 30)},
      {"header of 64 bytes", with([](TBmpFields& f) { f.HeaderSize = 64; })},
      {"zero planes", with([](TBmpFields& f) { f.Planes = 0; })},
      {"2 bits", with([](TBmpFields& f) { f.Bits = 2; })},
      {"RLE8 at 4 bits", with([](TBmpFields& f) { f.Bits = 4, f.Compression = 1; })},
      {"RLE4 at 8 bits", with([](TBmpFields& f) { f.Compression = 2; })},
      {"bit fields at 8 bits", with([](TBmpFields& f) { f.Compression = 3; })},
      {"JPEG inside", with([](TBmpFields& f) { f.Compression = 4; })},
      {"negative width", with([](TBmpFields& f) { f.Width = -4; })},
      {"height INT_MIN", with([](TBmpFields& f) { f.Height = INT_MIN; })},
      {"pixels one byte short", cut(plain(), plain().size() - 1)},
      {"palette past the end", cut(plain(), 54 + 6)},
      {"masks past the end", cut(BuildBmp(masks16), 54 + 8)},
      {"all masks zero",
       [&] {
         auto f = masks16;
         f.Masks = {0, 0, 0};
         return BuildBmp(f);
       }()},
      {"offset inside the headers", with([](TBmpFields& f) { f.OffBits = 40; })},
      {"offset past the end",
       [&] {
         auto b = plain();
         b[11] = 0x50;
         return b;
       }()},
      {"RLE ends within the picture", rle(TRleStream().Run(4, 1).EndOfLine().Run(4, 1).Bytes)},
      {"RLE empty", rle({})},
      {"RLE run past the padded row's end", rle(TRleStream().Run(5, 1).Bytes)},
      {"RLE run after the last row",
       rle(TRleStream().EndOfLine().EndOfLine().Run(1, 1).EndOfBitmap().Bytes)},
      {"RLE absolute past the row's end", rle(TRleStream().Run(2, 1).Absolute({1, 2, 1}).Bytes)},
      {"RLE absolute data past the file's end", rle({0, 4, 1, 2})},
      {"RLE delta past the row's end", rle(TRleStream().Delta(5, 0).EndOfBitmap().Bytes)},
      {"RLE delta past the last row", rle(TRleStream().Delta(0, 2).EndOfBitmap().Bytes)},
      {"RLE delta cut short", rle({0, 2, 1})},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    TBitmap bitmap = RandomBitmap(2, 2, 8, 0, 1);
    EXPECT_FALSE(LoadBytes(bytes, bitmap));
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_TRUE(bitmap.OriginalFile.empty());
  }
  // The same through a file, and files that cannot be opened or read.
  TTempDir dir;
  WriteFileBytes(dir / "short.bmp", cut(plain(), plain().size() - 1));
  for (const std::string& name :
       {std::string("short.bmp"), std::string("missing.bmp"), std::string("")}) {
    SCOPED_TRACE("file " + name);
    TBitmap bitmap = RandomBitmap(2, 2, 8, 0, 1);
    EXPECT_FALSE(LoadBMPFile(U16(dir / name), bitmap));
    EXPECT_TRUE(bitmap.Empty());
  }
}

// An empty file, and a valid header with no pixels, give true and an empty bitmap.
TEST(BmpFile, EmptyPicturesReadAsEmpty) {
  TTempDir dir;
  WriteFileBytes(dir / "empty.bmp", {});
  TBitmap bitmap = RandomBitmap(2, 2, 8, 0, 1);
  EXPECT_TRUE(LoadBMPFile(U16(dir / "empty.bmp"), bitmap));
  EXPECT_TRUE(bitmap.Empty());

  const std::pair<int, int> sizes[] = {{0, 3}, {4, 0}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    TBmpFields f = Indexed4x3(40, false);
    f.Width = width;
    f.Height = height;
    f.Pixels.clear();
    bitmap = RandomBitmap(2, 2, 8, 0, 1);
    EXPECT_TRUE(LoadBytes(BuildBmp(f), bitmap));
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
  }
}

// Admit hears of the picture before memory is taken; a tiny file claiming a huge plain picture
// fails on its length without asking.
TEST(BmpFile, AdmitAndAbsurdSizes) {
  struct TAsked {
    int Calls = 0, Width = 0, Height = 0, Bits = 0;
    std::uint64_t ReaderBytes = 0;
  };
  auto refuser = [](TAsked& asked) {
    return [&asked](int width, int height, int bits, std::uint64_t readerBytes) {
      asked = {asked.Calls + 1, width, height, bits, readerBytes};
      return false;
    };
  };

  TBitmap bitmap;
  TAsked asked;
  const std::vector<std::uint8_t> plain = BuildBmp(Indexed4x3(40, false));
  EXPECT_FALSE(LoadBytes(plain, bitmap, refuser(asked)));
  EXPECT_EQ(asked.Calls, 1);
  EXPECT_EQ(asked.Width, 4);
  EXPECT_EQ(asked.Height, 3);
  EXPECT_EQ(asked.Bits, 8);
  EXPECT_TRUE(LoadBytes(plain, bitmap, [](int, int, int, std::uint64_t) { return true; }));
  EXPECT_EQ(Pixels(bitmap), Indices4x3);

  // A run-length file holds its bytes: they are counted.
  TBmpFields hugeRle;
  hugeRle.Width = hugeRle.Height = 100000;
  hugeRle.Bits = 8;
  hugeRle.Compression = 1;
  hugeRle.Pixels = TRleStream().EndOfBitmap().Bytes;
  const std::vector<std::uint8_t> rle = BuildBmp(hugeRle);
  asked = {};
  EXPECT_FALSE(LoadBytes(rle, bitmap, refuser(asked)));
  EXPECT_EQ(asked.Calls, 1);
  EXPECT_EQ(asked.Width, 100000);
  EXPECT_EQ(asked.ReaderBytes, rle.size());

  TTempDir dir;
  const std::pair<std::int32_t, std::uint16_t> claims[] = {{100000, 24}, {INT_MAX, 32}};
  for (const auto& [side, bits] : claims) {
    SCOPED_TRACE(std::to_string(side) + " pixels square at " + std::to_string(bits) + " bits");
    TBmpFields f;
    f.Width = f.Height = side;
    f.Bits = bits;
    f.Pixels.resize(150);
    WriteFileBytes(dir / "huge.bmp", BuildBmp(f));
    asked = {};
    EXPECT_FALSE(LoadBMPFile(U16(dir / "huge.bmp"), bitmap, refuser(asked)));
    EXPECT_FALSE(LoadBytes(BuildBmp(f), bitmap, refuser(asked)));
    EXPECT_EQ(asked.Calls, 0);
    EXPECT_FALSE(LoadBMPFile(U16(dir / "huge.bmp"), bitmap));
    EXPECT_TRUE(bitmap.Empty());
  }
}

// Nothing to write, and a stream that cannot be written, are failures.
TEST(BmpFile, SaveFailures) {
  TBitmap empty;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(SaveBMP(file, empty));
  std::fclose(file);

  const TBitmap bitmap = MakePicture(40, 30);
  TTempDir dir;
  WriteFileBytes(dir / "read-only.bmp", {});
  file = std::fopen((dir / "read-only.bmp").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(SaveBMP(file, bitmap));
  std::fclose(file);
  file = std::fopen("/dev/full", "wb");
  if (file != nullptr) { // a full disk shows when the buffer is flushed
    EXPECT_FALSE(SaveBMP(file, bitmap));
    std::fclose(file);
  }
}

} // namespace
} // namespace quintaro::test
