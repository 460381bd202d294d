// SPDX-License-Identifier: GPL-3.0-or-later
// Decoded rows into our bitmap: sample order, alpha over white, and the upright turn.
#include "formats/PixelRows.h"
#include <algorithm>
#include <cstring>

namespace quintaro {

// Packs one decoded row into blue, green, red. The BGR case is a straight copy, and memmove
// tolerates out overlapping s there.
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
    // The four-byte orders step s by 4 but out by 3; the alpha is consumed by OverWhite on each
    // channel and not written.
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

// The alpha orders keep their alpha, RGBA just swapping red and blue, while the three-byte orders
// get an opaque 255.
void RowToBGRA(const std::uint8_t* s, TSampleOrder order, int width, std::uint8_t* out) noexcept {
  switch (order) {
  case TSampleOrder::BGRA:
    std::memmove(out, s, static_cast<std::size_t>(width) * 4);
    break;
  case TSampleOrder::RGBA:
    for (int x = 0; x < width; ++x, s += 4, out += 4) {
      out[0] = s[2];
      out[1] = s[1];
      out[2] = s[0];
      out[3] = s[3];
    }
    break;
  case TSampleOrder::BGR:
  case TSampleOrder::RGB: {
    const bool rgb = order == TSampleOrder::RGB;
    for (int x = 0; x < width; ++x, s += 3, out += 4) {
      // For RGB source, blue comes from index 2 and red from index 0; BGR keeps them in place.
      out[0] = s[rgb ? 2 : 0];
      out[1] = s[1];
      out[2] = s[rgb ? 0 : 2];
      out[3] = 255;
    }
    break;
  }
  }
}

// An orientation outside 1 to 8 falls back to 1, and any depth but 32 gives 3-byte pixels. When
// SwapsSides holds, the bitmap gets the sides exchanged (stored 4000 x 3000 becomes 3000 x 4000).
// A band of MaxBandRows stored rows, each padded by BandRowSlack, is then allocated, with
// FBandRows pointing at each row for PlaceTurnedBand. Otherwise rows decode straight into the
// bitmap.
TUprightRows::TUprightRows(TBitmap& upright, int storedWidth, int storedHeight, int orientation,
                           int bitsPerPixel)
    : FUpright(upright), FStoredWidth(storedWidth), FStoredHeight(storedHeight),
      FOrientation(orientation >= 1 && orientation <= 8 ? orientation : 1),
      FPixelBytes(bitsPerPixel == 32 ? 4 : 3) {
  const int depth = FPixelBytes * 8;
  if (SwapsSides(FOrientation)) {
    upright.SetSize(storedHeight, storedWidth, depth);
    const std::size_t rowBytes = static_cast<std::size_t>(storedWidth) * FPixelBytes + BandRowSlack;
    FBand.resize(rowBytes * MaxBandRows);
    for (int i = 0; i < MaxBandRows; ++i)
      FBandRows.push_back(FBand.data() + rowBytes * static_cast<std::size_t>(i));
  } else {
    upright.SetSize(storedWidth, storedHeight, depth);
  }
  upright.OriginalFile.clear();
}

// Only orientations 1 to 4 are kept, others becoming 1, since OfferRows never lets a side-swapping
// picture reach a sink. The bitmap is emptied because the rows go to the sink instead.
TUprightRows::TUprightRows(TBitmap& upright, TRowSink& sink, int storedWidth, int storedHeight,
                           int orientation)
    : FUpright(upright), FSink(&sink), FStoredWidth(storedWidth), FStoredHeight(storedHeight),
      FOrientation(orientation >= 1 && orientation <= 4 ? orientation : 1), FPixelBytes(3) {
  upright.Clear();
  upright.OriginalFile.clear();
}

std::uint8_t* TUprightRows::Row() {
  // std::min keeps the index at the last stored row, so a Row call after every row was put still
  // names a valid row.
  if (FSink)
    return FSink->Row(UprightRow(FOrientation, FStoredHeight, std::min(FNext, FStoredHeight - 1)));
  // With swapped sides the row lives in the band at FNext - FBandFirst, with the same padded
  // stride the constructor allocated.
  if (SwapsSides(FOrientation))
    return FBand.data() + (static_cast<std::size_t>(FStoredWidth) * FPixelBytes + BandRowSlack) *
                              static_cast<std::size_t>(FNext - FBandFirst);
  return FUpright.ScanLine(UprightRow(FOrientation, FStoredHeight, FNext));
}

// Callers fill Row() and then call Put once per stored row. Calls beyond the stored height do
// nothing and return true.
bool TUprightRows::Put() noexcept {
  if (FNext >= FStoredHeight)
    return true;
  if (FSink) {
    const int y = UprightRow(FOrientation, FStoredHeight, FNext++);
    // Mirroring is done in place after the decoder has filled the row, just before the sink takes
    // it.
    if (MirrorsRows(FOrientation))
      MirrorPixels(FSink->Row(y), FStoredWidth, FPixelBytes);
    return FSink->Put(y);
  }
  if (!SwapsSides(FOrientation)) {
    if (MirrorsRows(FOrientation))
      MirrorPixels(FUpright.ScanLine(UprightRow(FOrientation, FStoredHeight, FNext)), FStoredWidth,
                   FPixelBytes);
    ++FNext;
    return true;
  }
  ++FNext;
  // The band is placed when full or after the last stored row, so a height that is not a multiple
  // of MaxBandRows ends with a shorter band.
  if (FNext - FBandFirst == MaxBandRows || FNext == FStoredHeight)
    PlaceBand();
  return true;
}

// PlaceTurnedBand writes the band's rows into their turned places in the bitmap, and the next band
// then starts at the following stored row.
void TUprightRows::PlaceBand() noexcept {
  PlaceTurnedBand(FBandRows.data(), FBandFirst, FNext - FBandFirst, FStoredHeight, FUpright,
                  FOrientation);
  FBandFirst = FNext;
}

// Only side-swapping orientations need extra memory: the padded band plus its row-pointer vector.
// Other orientations decode into the bitmap itself and cost 0.
std::uint64_t TUprightRows::Bytes(int storedWidth, int orientation, int bitsPerPixel) {
  if (!SwapsSides(orientation))
    return 0;
  const std::uint64_t pixelBytes = bitsPerPixel == 32 ? 4 : 3;
  return (static_cast<std::uint64_t>(storedWidth) * pixelBytes + BandRowSlack) * MaxBandRows +
         MaxBandRows * sizeof(void*);
}

// An exception from the sink's Takes counts as a refusal, so the picture is then read whole into
// the bitmap.
bool OfferRows(TReadReport* report, int width, int height, int bitsPerPixel,
               int orientation) noexcept {
  // A picture on its side comes column by column of its upright form: it is read whole.
  try {
    return report && report->Rows && !SwapsSides(orientation) &&
           report->Rows->Takes(width, height, bitsPerPixel, orientation);
  } catch (...) {
    return false;
  }
}

// False when there is no report or no sink, as well as when the sink's Begin fails.
bool BeginRows(TReadReport* report) noexcept {
  return report && report->Rows && report->Rows->Begin();
}

} // namespace quintaro
