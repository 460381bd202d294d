// SPDX-License-Identifier: GPL-3.0-or-later
// Rows of a decoded picture brought into our bitmap: samples put in blue, green, red order, alpha
// laid over white (24 bits) or kept straight (32 bits), and the picture turned upright by its
// orientation as the rows come.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Orientation.h"
#include <cstdint>
#include <vector>

namespace quintaro {

// The sample orders decoders hand 8-bit rows in.
enum class TSampleOrder { RGB, RGBA, BGR, BGRA };

// A channel C of alpha A laid over white, both 8 bits, rounded to nearest.
inline std::uint8_t OverWhite(unsigned c, unsigned a) {
  return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// Writes Width pixels of Source as blue, green, red into Out, alpha laid over white.
void RowToBGR(const std::uint8_t* source, TSampleOrder order, int width,
              std::uint8_t* out) noexcept;
// Writes Width pixels of Source as blue, green, red, alpha into Out, alpha kept straight (255
// where Source has none).
void RowToBGRA(const std::uint8_t* source, TSampleOrder order, int width,
               std::uint8_t* out) noexcept;

// Takes the stored rows of a picture top to bottom and places them into an upright bitmap of 24
// bits (or 32: blue, green, red, alpha):
// in place for the orientations that keep the sides, through a band of MaxBandRows rows for the
// others, byte for byte as TurnUpright turns the whole picture.
// Or, given a sink that took the picture (OfferRows), hands each row to the sink upright as it
// comes: orientations 1 to 4, 24 bits.
class TUprightRows {
public:
  // Gives Upright the upright sides of a stored picture StoredWidth x StoredHeight (undefined
  // pixels). Throws std::bad_alloc when it cannot.
  TUprightRows(TBitmap& upright, int storedWidth, int storedHeight, int orientation,
               int bitsPerPixel = 24);
  // Hands the rows to Sink, which has taken them and begun; Upright stays empty.
  TUprightRows(TBitmap& upright, TRowSink& sink, int storedWidth, int storedHeight,
               int orientation);
  // The next stored row to fill: StoredWidth pixels of the bitmap's depth.
  std::uint8_t* Row();
  // Places the row just filled. False when the sink ends the reading (see TRowSink::Put).
  bool Put() noexcept;
  int RowsPut() const { return FNext; }
  // Bytes held besides the bitmap.
  static std::uint64_t Bytes(int storedWidth, int orientation, int bitsPerPixel = 24);

private:
  void PlaceBand() noexcept;
  TBitmap& FUpright;
  TRowSink* FSink = nullptr;
  int FStoredWidth, FStoredHeight, FOrientation;
  int FPixelBytes;    // 3 or 4
  int FNext = 0;      // the stored row Row gives
  int FBandFirst = 0; // the stored row in the band's first row
  std::vector<std::uint8_t> FBand;
  std::vector<const std::uint8_t*> FBandRows;
};

// Offers the rows of a picture of these upright sides and depth, stored with Orientation, to
// Report's sink, when it has one and the orientation keeps the sides (1 to 4): true when the sink
// takes them (TRowSink::Takes). Never throws.
bool OfferRows(TReadReport* report, int width, int height, int bitsPerPixel,
               int orientation) noexcept;
// Begins Report's sink after the picture was admitted; false when it cannot take its memory.
bool BeginRows(TReadReport* report) noexcept;

} // namespace quintaro
