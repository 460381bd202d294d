// SPDX-License-Identifier: GPL-3.0-or-later
// EXIF orientation: a small reader of the tag, and the turns, in place where the picture keeps its
// sides and through a blocked transpose where it swaps them, of a whole picture or of the bands a
// decoder hands out.
#include "platform/Orientation.h"
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace quintaro {

namespace {

constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t TypeShort = 3;
constexpr std::uint16_t TypeLong = 4;

struct TTiffReader {
  const std::uint8_t* Data;
  std::size_t Size;
  bool BigEndian;
  std::uint16_t U16(std::size_t at) const {
    return BigEndian ? static_cast<std::uint16_t>(Data[at] << 8 | Data[at + 1])
                     : static_cast<std::uint16_t>(Data[at + 1] << 8 | Data[at]);
  }
  std::uint32_t U32(std::size_t at) const {
    const std::uint32_t a = U16(at), b = U16(at + 2);
    return BigEndian ? a << 16 | b : b << 16 | a;
  }
};

// Pixels are copied as N bytes, so that the compiler moves each in one or two loads.
template <int N> inline void CopyPixel(std::uint8_t* to, const std::uint8_t* from) {
  std::memcpy(to, from, N);
}

template <int N> void MirrorRow(std::uint8_t* row, int width) {
  for (int l = 0, r = width - 1; l < r; ++l, --r) {
    std::uint8_t t[N];
    CopyPixel<N>(t, row + l * N);
    CopyPixel<N>(row + l * N, row + r * N);
    CopyPixel<N>(row + r * N, t);
  }
}

// Orientations 2, 3 and 4: rows mirrored and/or swapped top to bottom, in place.
template <int N> void FlipInPlace(TBitmap& bitmap, bool mirror, bool upsideDown) {
  const int height = bitmap.Height();
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap.Width()) * N;
  if (upsideDown)
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(bitmap.ScanLine(top), bitmap.ScanLine(top) + rowBytes,
                       bitmap.ScanLine(bottom));
  if (mirror)
    for (int y = 0; y < height; ++y)
      MirrorRow<N>(bitmap.ScanLine(y), bitmap.Width());
}

// Orientations 5 to 8: Upright (H x W) from Stored (W x H), where the upright pixel (x, y) is the
// stored pixel of column y (or W-1-y when ReverseColumns) and row x (or H-1-x when ReverseRows).
// The work goes in tiles of Tile x Tile pixels: within one, the stored rows read (Tile of them,
// Tile x N bytes of each) stay in the first-level cache while the upright rows are written in
// order, so each cache line is fetched once rather than once a pixel.
template <int N>
void Transpose(const TBitmap& stored, TBitmap& upright, bool reverseRows, bool reverseColumns) {
  constexpr int Tile = 32;
  const int width = stored.Width(), height = stored.Height();
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(stored.Stride());
  const std::ptrdiff_t rowStep = reverseRows ? -stride : stride;
  for (int x0 = 0; x0 < height; x0 += Tile) {
    const int x1 = std::min(x0 + Tile, height);
    const int firstRow = reverseRows ? height - 1 - x0 : x0;
    for (int y0 = 0; y0 < width; y0 += Tile) {
      const int y1 = std::min(y0 + Tile, width);
      for (int y = y0; y < y1; ++y) {
        const int column = reverseColumns ? width - 1 - y : y;
        const std::uint8_t* from =
            stored.ScanLine(firstRow) + static_cast<std::ptrdiff_t>(column) * N;
        std::uint8_t* to = upright.ScanLine(y) + static_cast<std::ptrdiff_t>(x0) * N;
        for (int x = x0; x < x1; ++x, from += rowStep, to += N)
          CopyPixel<N>(to, from);
      }
    }
  }
}

// The same for 24 bits, two stored columns at a time: one 8-byte load holds both pixels (and two
// bytes of the next), and each is written with a 4-byte store whose last byte the next upright
// pixel overwrites, so a pixel costs one load and one store instead of bytewise moves. The
// wide load stays inside the row (a third column follows), and the last pixel of an upright row
// is written with 3 bytes, so that nothing past the picture is read or written.
void Transpose24(const TBitmap& stored, TBitmap& upright, bool reverseRows, bool reverseColumns) {
  constexpr int Tile = 32; // even: column pairs never straddle tiles
  const int width = stored.Width(), height = stored.Height();
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(stored.Stride());
  const std::ptrdiff_t rowStep = reverseRows ? -stride : stride;
  const auto uprightRow = [&](int column) {
    return upright.ScanLine(reverseColumns ? width - 1 - column : column);
  };
  for (int x0 = 0; x0 < height; x0 += Tile) {
    const int x1 = std::min(x0 + Tile, height);
    const int wide = std::min(x1, height - 1); // before the last pixel of an upright row
    const std::uint8_t* firstRow = stored.ScanLine(reverseRows ? height - 1 - x0 : x0);
    for (int c0 = 0; c0 < width; c0 += Tile) {
      const int c1 = std::min(c0 + Tile, width);
      for (int c = c0; c < c1;) {
        const std::uint8_t* from = firstRow + static_cast<std::ptrdiff_t>(c) * 3;
        std::uint8_t* a = uprightRow(c) + static_cast<std::ptrdiff_t>(x0) * 3;
        if (c + 1 < c1 && c + 2 < width) {
          std::uint8_t* b = uprightRow(c + 1) + static_cast<std::ptrdiff_t>(x0) * 3;
          int x = x0;
          for (; x < wide; ++x, from += rowStep, a += 3, b += 3) {
            std::uint64_t both;
            std::memcpy(&both, from, 8);
            const auto first = static_cast<std::uint32_t>(both);
            const auto second = static_cast<std::uint32_t>(both >> 24);
            std::memcpy(a, &first, 4);
            std::memcpy(b, &second, 4);
          }
          for (; x < x1; ++x, from += rowStep, a += 3, b += 3) {
            CopyPixel<3>(a, from);
            CopyPixel<3>(b, from + 3);
          }
          c += 2;
        } else {
          for (int x = x0; x < x1; ++x, from += rowStep, a += 3)
            CopyPixel<3>(a, from);
          c += 1;
        }
      }
    }
  }
}

// One band of stored rows into the upright picture: each stored column becomes Count pixels of
// one upright row, side by side, so the writes go in runs of Count pixels while the band's rows
// (a few hundred kilobytes at most) stay in the cache as its columns are read across.
// A run is gathered in a small buffer and stored with a few wide moves: the upright rows lie
// far apart, and a store that misses the cache holds its place in the processor's store queue
// until its line arrives, so fewer, wider stores keep more lines coming at once. For 24 bits a
// pixel is gathered with a 4-byte load and store whose last byte the next one overwrites (the
// band has slack past its rows for the load). Count is a constant for full bands (Full); the
// last band of a picture may be shorter.
template <int N, int Full>
void PlaceBand(const std::uint8_t* const* band, int first, int count, int storedHeight,
               TBitmap& upright, bool reverseRows, bool reverseColumns) {
  const int storedWidth = upright.Height();
  // The run's pixels in upright order: stored rows top to bottom, or bottom to top.
  const std::uint8_t* from[MaxBandRows];
  for (int j = 0; j < count; ++j)
    from[j] = band[reverseRows ? count - 1 - j : j];
  const int x0 = reverseRows ? storedHeight - first - count : first;
  const std::size_t runBytes = static_cast<std::size_t>(count) * N;
  std::uint8_t run[MaxBandRows * N + 1];
  for (int c = 0; c < storedWidth; ++c) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(c) * N;
    std::uint8_t* to = upright.ScanLine(reverseColumns ? storedWidth - 1 - c : c) +
                       static_cast<std::ptrdiff_t>(x0) * N;
    if (Full > 0 && count == Full) {
      for (int j = 0; j < Full; ++j) {
        if constexpr (N == 3)
          std::memcpy(run + j * 3, from[j] + at, 4);
        else
          CopyPixel<N>(run + j * N, from[j] + at);
      }
      std::memcpy(to, run, static_cast<std::size_t>(Full) * N);
    } else {
      for (int j = 0; j < count; ++j)
        CopyPixel<N>(run + j * N, from[j] + at);
      std::memcpy(to, run, runBytes);
    }
  }
}

template <int N> void Turn(TBitmap& bitmap, int orientation) {
  switch (orientation) {
  case 2:
    FlipInPlace<N>(bitmap, true, false);
    return;
  case 3:
    FlipInPlace<N>(bitmap, true, true);
    return;
  case 4:
    FlipInPlace<N>(bitmap, false, true);
    return;
  default:
    break;
  }
  TBitmap upright;
  upright.SetSize(bitmap.Height(), bitmap.Width(), bitmap.BitsPerPixel());
  upright.Palette = bitmap.Palette;
  upright.RedMask = bitmap.RedMask;
  upright.GreenMask = bitmap.GreenMask;
  upright.BlueMask = bitmap.BlueMask;
  const bool reverseRows = orientation == 6 || orientation == 7;
  const bool reverseColumns = orientation == 7 || orientation == 8;
  if (N == 3 && std::endian::native == std::endian::little)
    Transpose24(bitmap, upright, reverseRows, reverseColumns);
  else
    Transpose<N>(bitmap, upright, reverseRows, reverseColumns);
  bitmap = std::move(upright);
}

} // namespace

int ExifOrientation(const std::uint8_t* tiff, std::size_t size) {
  if (!tiff || size < 8)
    return 0;
  TTiffReader r{tiff, size, false};
  if (tiff[0] == 'M' && tiff[1] == 'M')
    r.BigEndian = true;
  else if (!(tiff[0] == 'I' && tiff[1] == 'I'))
    return 0;
  if (r.U16(2) != 42)
    return 0;
  const std::uint32_t ifd = r.U32(4);
  if (ifd < 8 || ifd > size - 2)
    return 0;
  const std::size_t entries = r.U16(ifd);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = ifd + 2 + i * 12;
    if (at + 12 > size) // an EXIF block of fewer than 12 bytes must not wrap this around
      return 0;
    if (r.U16(at) != OrientationTag)
      continue;
    // Written as a SHORT, as the standard says, or as a LONG, which other programs read too. A
    // single value sits at the start of the value field.
    const std::uint16_t type = r.U16(at + 2);
    if ((type != TypeShort && type != TypeLong) || r.U32(at + 4) != 1)
      return 0;
    const std::uint32_t value = type == TypeShort ? r.U16(at + 8) : r.U32(at + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
  }
  return 0;
}

void MirrorPixels(std::uint8_t* row, int width, int bytesPerPixel) noexcept {
  if (bytesPerPixel == 1)
    MirrorRow<1>(row, width);
  else if (bytesPerPixel == 4)
    MirrorRow<4>(row, width);
  else
    MirrorRow<3>(row, width);
}

void PlaceTurnedBand(const std::uint8_t* const* band, int first, int count, int storedHeight,
                     TBitmap& upright, int orientation) noexcept {
  if (!SwapsSides(orientation) || count <= 0 || count > MaxBandRows)
    return;
  const bool reverseRows = orientation == 6 || orientation == 7;
  const bool reverseColumns = orientation == 7 || orientation == 8;
  if (upright.BitsPerPixel() == 8)
    PlaceBand<1, 16>(band, first, count, storedHeight, upright, reverseRows, reverseColumns);
  else if (upright.BitsPerPixel() == 32)
    PlaceBand<4, 16>(band, first, count, storedHeight, upright, reverseRows, reverseColumns);
  else
    PlaceBand<3, 16>(band, first, count, storedHeight, upright, reverseRows, reverseColumns);
}

void TurnUpright(TBitmap& bitmap, int orientation) {
  if (orientation < 2 || orientation > 8 || bitmap.Empty())
    return;
  bitmap.OriginalFile.clear();
  if (bitmap.BitsPerPixel() == 8)
    Turn<1>(bitmap, orientation);
  else if (bitmap.BitsPerPixel() == 24)
    Turn<3>(bitmap, orientation);
  else if (bitmap.BitsPerPixel() == 32)
    Turn<4>(bitmap, orientation);
  else { // other depths are widened first: no reader that has an orientation gives them
    bitmap.ConvertTo24Bit();
    Turn<3>(bitmap, orientation);
  }
}

} // namespace quintaro
