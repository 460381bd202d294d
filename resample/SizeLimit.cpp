// SPDX-License-Identifier: GPL-3.0-or-later
// The search for the highest quality whose encoded result fits a number of bytes.
#include "resample/SizeLimit.h"
#include <algorithm>
#include <cmath>

namespace quintaro {

bool FitQuality(int quality, std::uint64_t maxBytes, const TEncodeAt& encode, TFittedResult& result,
                double qualitiesPerDoubling) {
  result = {};
  quality = std::clamp(quality, 1, 100);
  std::vector<std::uint8_t> bytes;
  auto encodeAt = [&](int q) {
    bytes.clear();
    ++result.Encodes;
    return encode(q, bytes);
  };
  if (!encodeAt(quality))
    return false;
  if (bytes.size() <= maxBytes) {
    result.Quality = quality;
    result.Bytes = std::move(bytes);
    result.Fits = true;
    return true;
  }
  // The bracket: Low fits (0 stands for "none seen yet", taken as 0 bytes), High does not. Each
  // end keeps its result, so the one written is never encoded twice.
  int low = 0, high = quality;
  std::uint64_t lowSize = 0, highSize = bytes.size();
  std::vector<std::uint8_t> lowBytes, highBytes = std::move(bytes);
  // The quality that did not fit before High, while none has fitted: with High it gives the
  // slope of the size's logarithm.
  int above = 0;
  std::uint64_t aboveSize = 0;
  bool bisectNext = false;
  while (high - low > 1) {
    int next;
    if (bisectNext) {
      next = low + (high - low) / 2;
    } else {
      // Where the size, taken as growing exponentially with the quality between the two ends,
      // reaches the limit. Before any quality fits: along the slope of the two that did not, or
      // along the format's own (QualitiesPerDoubling), or linearly from the 0 of quality 0.
      // Between real ends the curve is still a little steeper at the top, so the crossing tends
      // to lie below the answer: rounding up aims at the answer itself.
      const double over = std::log(static_cast<double>(highSize) / static_cast<double>(maxBytes));
      double at;
      if (lowSize > 0)
        at = low + (high - low) *
                       std::log(static_cast<double>(maxBytes) / static_cast<double>(lowSize)) /
                       std::log(static_cast<double>(highSize) / static_cast<double>(lowSize));
      else if (above > 0 && aboveSize > highSize)
        at = high - over * (above - high) /
                        std::log(static_cast<double>(aboveSize) / static_cast<double>(highSize));
      else if (qualitiesPerDoubling > 0)
        at = high - over / std::log(2.0) * qualitiesPerDoubling;
      else
        at = high * static_cast<double>(maxBytes) / static_cast<double>(highSize);
      next = std::clamp(static_cast<int>(std::ceil(at)), low + 1, high - 1);
    }
    const int before = high - low;
    if (!encodeAt(next))
      return false;
    if (bytes.size() <= maxBytes) {
      low = next;
      lowSize = bytes.size();
      lowBytes = std::move(bytes);
    } else {
      above = high;
      aboveSize = highSize;
      high = next;
      highSize = bytes.size();
      highBytes = std::move(bytes);
    }
    bisectNext = !bisectNext && 2 * (high - low) > before;
  }
  result.Fits = low > 0;
  result.Quality = result.Fits ? low : 1;
  result.Bytes = std::move(result.Fits ? lowBytes : highBytes);
  return true;
}

} // namespace quintaro
