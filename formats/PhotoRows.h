// What the readers of row-by-row formats share: samples of 8 or 16 bits with or without alpha
// made into the 24-bit rows the conversion takes, and stored rows placed into the upright picture.
#pragma once
#include "platform/Bitmap.h"
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quintaro {

// A 16-bit sample brought to 8 bits, rounded to the nearest.
constexpr std::uint8_t SampleTo8(std::uint32_t v) {
  return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
}
// An 8-bit sample of opacity A laid over white, rounded to the nearest.
constexpr std::uint8_t OverWhite(std::uint32_t c, std::uint32_t a) {
  return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// How a row's samples are laid out: Channels per pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGB
// and alpha), each of Bits 8 or 16 (16-bit samples big-endian unless LittleEndian).
struct TSampleLayout {
  int Channels = 3;
  int Bits = 8;
  bool LittleEndian = false;
  // The alpha is associated (the colours are already multiplied by it), as TIFF may say.
  bool Premultiplied = false;
};

// Makes Width pixels of samples into blue, green, red bytes; alpha is laid over white.
void SamplesToBGR(const std::uint8_t* samples, int width, const TSampleLayout& layout,
                  std::uint8_t* bgr) noexcept;

// Places a picture's stored rows, top to bottom, into a 24-bit bitmap made with the upright
// sides, turned by an EXIF orientation exactly as TurnUpright turns a whole picture.
class TUprightRows {
public:
  // Upright must have the upright sides and 24 bits. Throws std::bad_alloc.
  TUprightRows(TBitmap& upright, int storedWidth, int storedHeight, int orientation);
  // Where the next stored row's storedWidth * 3 bytes go.
  std::uint8_t* Next() noexcept;
  // The row written at Next() is placed.
  void Put() noexcept;
  // Places the rows still held; every stored row must have been put.
  void Finish() noexcept;
  int RowsPut() const { return FRow; }
  // What the band of stored rows takes for this orientation, beside the picture.
  static std::uint64_t Bytes(int storedWidth, int orientation);

private:
  TBitmap& FUpright;
  int FStoredWidth, FStoredHeight, FOrientation;
  int FRow = 0;       // stored rows put
  int FBandFirst = 0; // the stored row of the band's first row
  int FBandCount = 0;
  std::vector<std::uint8_t> FBand;
  std::vector<const std::uint8_t*> FBandRows;
  std::size_t FBandStride = 0;
};

} // namespace quintaro
