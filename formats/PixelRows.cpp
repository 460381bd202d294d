// Decoded rows into our bitmap: sample order, alpha over white, and the upright turn.
#include "formats/PixelRows.h"
#include <cstring>

namespace quintaro {

void RowToBGR(const std::uint8_t* s, TSampleOrder order, int width, std::uint8_t* out) noexcept {
  switch (order) {
  case TSampleOrder::BGR:
    std::memmove(out, s, static_cast<std::size_t>(width) * 3);
    break;
  case TSampleOrder::RGB:
    for (int x = 0; x < width; ++x, s += 3, out += 3) {
      out[0] = s[2];
      out[1] = s[1];
      out[2] = s[0];
    }
    break;
  case TSampleOrder::BGRA:
    for (int x = 0; x < width; ++x, s += 4, out += 3) {
      out[0] = OverWhite(s[0], s[3]);
      out[1] = OverWhite(s[1], s[3]);
      out[2] = OverWhite(s[2], s[3]);
    }
    break;
  case TSampleOrder::RGBA:
    for (int x = 0; x < width; ++x, s += 4, out += 3) {
      out[0] = OverWhite(s[2], s[3]);
      out[1] = OverWhite(s[1], s[3]);
      out[2] = OverWhite(s[0], s[3]);
    }
    break;
  }
}

TUprightRows::TUprightRows(TBitmap& upright, int storedWidth, int storedHeight, int orientation)
    : FUpright(upright), FStoredWidth(storedWidth), FStoredHeight(storedHeight),
      FOrientation(orientation >= 1 && orientation <= 8 ? orientation : 1) {
  if (SwapsSides(FOrientation)) {
    upright.SetSize(storedHeight, storedWidth, 24);
    const std::size_t rowBytes = static_cast<std::size_t>(storedWidth) * 3 + BandRowSlack;
    FBand.resize(rowBytes * MaxBandRows);
    for (int i = 0; i < MaxBandRows; ++i)
      FBandRows.push_back(FBand.data() + rowBytes * static_cast<std::size_t>(i));
  } else {
    upright.SetSize(storedWidth, storedHeight, 24);
  }
  upright.OriginalFile.clear();
}

std::uint8_t* TUprightRows::Row() {
  if (SwapsSides(FOrientation))
    return FBand.data() + (static_cast<std::size_t>(FStoredWidth) * 3 + BandRowSlack) *
                              static_cast<std::size_t>(FNext - FBandFirst);
  return FUpright.ScanLine(UprightRow(FOrientation, FStoredHeight, FNext));
}

void TUprightRows::Put() noexcept {
  if (FNext >= FStoredHeight)
    return;
  if (!SwapsSides(FOrientation)) {
    if (MirrorsRows(FOrientation))
      MirrorPixels(FUpright.ScanLine(UprightRow(FOrientation, FStoredHeight, FNext)), FStoredWidth,
                   3);
    ++FNext;
    return;
  }
  ++FNext;
  if (FNext - FBandFirst == MaxBandRows || FNext == FStoredHeight)
    PlaceBand();
}

void TUprightRows::PlaceBand() noexcept {
  PlaceTurnedBand(FBandRows.data(), FBandFirst, FNext - FBandFirst, FStoredHeight, FUpright,
                  FOrientation);
  FBandFirst = FNext;
}

std::uint64_t TUprightRows::Bytes(int storedWidth, int orientation) {
  if (!SwapsSides(orientation))
    return 0;
  return (static_cast<std::uint64_t>(storedWidth) * 3 + BandRowSlack) * MaxBandRows +
         MaxBandRows * sizeof(void*);
}

} // namespace quintaro
