// SPDX-License-Identifier: GPL-3.0-or-later
// EXIF orientation: reading it from a JPEG's EXIF block and turning a picture upright by it.
#pragma once
#include "platform/Bitmap.h"
#include <cstddef>
#include <cstdint>

namespace quintaro {

// The orientation tag (0x0112) of the first IFD of EXIF data that starts with its TIFF header, the
// first such entry when there are several, stored as a SHORT or a LONG: 1 to 8, or 0 when the data
// holds none or an invalid one. Reads nothing past Size.
int ExifOrientation(const std::uint8_t* tiff, std::size_t size);

// True for the orientations whose upright picture has width and height swapped (5 to 8); turning
// such a picture takes a second picture of the same size for a moment.
inline bool SwapsSides(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

// Turns a picture stored with Orientation (EXIF's numbering: 2 mirrored, 3 turned half a turn,
// 4 mirrored top to bottom, 5 mirrored along the diagonal, 6 to be turned a quarter clockwise,
// 7 mirrored along the other diagonal, 8 to be turned a quarter anticlockwise) into its upright
// form: a rearrangement of its pixels, nothing computed. 8-, 24- and 32-bit pictures (others are
// widened to 24 bits first); 0, 1 and values past 8 leave it as it is. Throws std::bad_alloc when
// the second picture cannot be had.
void TurnUpright(TBitmap& bitmap, int orientation);

// A decoder turns its picture upright as the stored rows come, into a picture made with the
// upright sides, so that there is neither a second picture nor a pass of its own. The bytes are
// those TurnUpright gives.

// For the orientations that keep the sides (0 to 4): the upright row that stored row Y of a
// picture Height rows high becomes, and whether it is then mirrored (MirrorPixels).
inline int UprightRow(int orientation, int height, int y) {
  return orientation == 3 || orientation == 4 ? height - 1 - y : y;
}
inline bool MirrorsRows(int orientation) {
  return orientation == 2 || orientation == 3;
}
// Mirrors a row of Width pixels of 1, 3 or 4 bytes in place.
void MirrorPixels(std::uint8_t* row, int width, int bytesPerPixel) noexcept;

// The most stored rows PlaceTurnedBand takes at once.
constexpr int MaxBandRows = 32;
// Bytes each band row must have past its last pixel: pixels are moved with wider loads.
constexpr int BandRowSlack = 8;
// Orientations 5 to 8: places stored rows First to First + Count - 1 (Band[i] holds row
// First + i, Upright.Height() pixels of the picture's depth, 8, 24 or 32 bits, and BandRowSlack
// bytes more) of a picture StoredHeight rows high into Upright, which has the upright sides.
void PlaceTurnedBand(const std::uint8_t* const* band, int first, int count, int storedHeight,
                     TBitmap& upright, int orientation) noexcept;

} // namespace quintaro
