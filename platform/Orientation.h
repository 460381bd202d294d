// EXIF orientation: reading it from a JPEG's EXIF block and turning a picture upright by it.
#pragma once
#include "platform/Bitmap.h"
#include <cstddef>
#include <cstdint>

namespace quintaro {

// The orientation tag (0x0112) of the first IFD of EXIF data that starts with its TIFF header:
// 1 to 8, or 0 when the data holds none or an invalid one. Reads nothing past Size.
int ExifOrientation(const std::uint8_t* tiff, std::size_t size);

// True for the orientations whose upright picture has width and height swapped (5 to 8); turning
// such a picture takes a second picture of the same size for a moment.
inline bool SwapsSides(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

// Turns a picture stored with Orientation (EXIF's numbering: 2 mirrored, 3 turned half a turn,
// 4 mirrored top to bottom, 5 mirrored along the diagonal, 6 to be turned a quarter clockwise,
// 7 mirrored along the other diagonal, 8 to be turned a quarter anticlockwise) into its upright
// form: a rearrangement of its pixels, nothing computed. 8- and 24-bit pictures; 0, 1 and values
// past 8 leave it as it is. Throws std::bad_alloc when the second picture cannot be had.
void TurnUpright(TBitmap& bitmap, int orientation);

} // namespace quintaro
