// SPDX-License-Identifier: GPL-3.0-or-later
// Builds BMP files byte by byte for tests: every header form, depth, compression, palette length,
// masks and row order, and run-length streams written escape by escape.
#pragma once
#include "platform/Bitmap.h"
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace quintaro::test {

// The fields of a BMP file. Nothing is checked, so that broken files can be made too.
struct TBmpFields {
  std::uint32_t HeaderSize = 40;      // 12 (core form), 40, 52, 56, 108 or 124
  std::int32_t Width = 1, Height = 1; // a negative height means top-down rows
  std::uint16_t Planes = 1, Bits = 24;
  std::uint32_t Compression = 0; // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields, 6 with alpha
  std::uint32_t ColorsUsed = 0;
  std::vector<TRGBQuad> Palette; // 3-byte entries after a 12-byte header, else 4
  // Inside the header (red, green, blue, alpha) from 52 bytes on; after a 40-byte header.
  std::vector<std::uint32_t> Masks;
  std::vector<std::uint8_t> Pixels; // the pixel data or run-length stream as the file stores it
  // Default: right after the palette, where the pixels go; a later offset moves them there too.
  std::optional<std::uint32_t> OffBits;
};

inline void PutLE(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::vector<std::uint8_t> BuildBmp(const TBmpFields& f) {
  const bool core = f.HeaderSize == 12;
  const std::size_t masksAfter = f.HeaderSize == 40 ? 4 * f.Masks.size() : 0;
  const std::size_t paletteAt = 14 + f.HeaderSize + masksAfter;
  const std::size_t pixelsAt = paletteAt + f.Palette.size() * (core ? 3 : 4);
  // Room for the longest header's fields while they are written, however short HeaderSize says.
  std::vector<std::uint8_t> out(std::max<std::size_t>(pixelsAt, 14 + 40 + 16), 0);
  out[0] = 'B';
  out[1] = 'M';
  const std::uint32_t offBits = f.OffBits.value_or(static_cast<std::uint32_t>(pixelsAt));
  PutLE(out, 10, offBits, 4);
  PutLE(out, 14, f.HeaderSize, 4);
  if (core) {
    PutLE(out, 18, static_cast<std::uint32_t>(f.Width), 2);
    PutLE(out, 20, static_cast<std::uint32_t>(f.Height), 2);
    PutLE(out, 22, f.Planes, 2);
    PutLE(out, 24, f.Bits, 2);
  } else {
    PutLE(out, 18, static_cast<std::uint32_t>(f.Width), 4);
    PutLE(out, 22, static_cast<std::uint32_t>(f.Height), 4);
    PutLE(out, 26, f.Planes, 2);
    PutLE(out, 28, f.Bits, 2);
    PutLE(out, 30, f.Compression, 4);
    PutLE(out, 34, static_cast<std::uint32_t>(f.Pixels.size()), 4);
    PutLE(out, 46, f.ColorsUsed, 4);
    // Right after the 40 bytes of the common part, whether they extend the header or follow it.
    for (std::size_t i = 0; i < f.Masks.size(); ++i)
      if (f.HeaderSize == 40 || 40 + 4 * (i + 1) <= f.HeaderSize)
        PutLE(out, 14 + 40 + 4 * i, f.Masks[i], 4);
  }
  for (std::size_t i = 0; i < f.Palette.size(); ++i) {
    const TRGBQuad& q = f.Palette[i];
    const std::size_t at = paletteAt + i * (core ? 3 : 4);
    out[at] = q.Blue;
    out[at + 1] = q.Green;
    out[at + 2] = q.Red;
    if (!core)
      out[at + 3] = q.Reserved;
  }
  out.resize(std::max<std::size_t>(pixelsAt, offBits)); // a later offset leaves a gap of zeros
  out.insert(out.end(), f.Pixels.begin(), f.Pixels.end());
  PutLE(out, 2, static_cast<std::uint32_t>(out.size()), 4);
  return out;
}

// The rows of a bitmap as a file stores them: padded to 4 bytes, bottom-up or top-down.
inline std::vector<std::uint8_t> FileRows(const TBitmap& bitmap, bool topDown) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < bitmap.Height(); ++i) {
    const std::uint8_t* row = bitmap.ScanLine(topDown ? i : bitmap.Height() - 1 - i);
    out.insert(out.end(), row, row + bitmap.Stride());
  }
  return out;
}

// A run-length stream of 8-bit (RLE8) or 4-bit (RLE4) indices, written escape by escape.
class TRleStream {
public:
  explicit TRleStream(bool fourBits = false) : FFourBits(fourBits) {}
  // Count pixels of Value; with 4 bits Value holds two indices that alternate, high nibble first.
  TRleStream& Run(int count, int value) { return Add({count, value}); }
  // The indices one by one (at least 3), padded to a 16-bit boundary.
  TRleStream& Absolute(const std::vector<int>& indices) {
    Add({0, static_cast<int>(indices.size())});
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < indices.size(); ++k) {
      if (!FFourBits)
        bytes.push_back(static_cast<std::uint8_t>(indices[k]));
      else if (k % 2 == 0)
        bytes.push_back(static_cast<std::uint8_t>(indices[k] << 4));
      else
        bytes.back() |= static_cast<std::uint8_t>(indices[k]);
    }
    if (bytes.size() % 2 != 0)
      bytes.push_back(0);
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  TRleStream& EndOfLine() { return Add({0, 0}); }
  TRleStream& EndOfBitmap() { return Add({0, 1}); }
  TRleStream& Delta(int right, int down) { return Add({0, 2, right, down}); }
  TRleStream& Add(std::initializer_list<int> bytes) {
    for (int b : bytes)
      Bytes.push_back(static_cast<std::uint8_t>(b));
    return *this;
  }

  std::vector<std::uint8_t> Bytes;

private:
  bool FFourBits;
};

} // namespace quintaro::test
