// SPDX-License-Identifier: GPL-3.0-or-later
// The search for the highest quality whose encoded result fits a number of bytes.
#include "resample/SizeLimit.h"
#include <algorithm>
#include <cmath>

namespace quintaro {

bool FitQuality(int quality, std::uint64_t maxBytes, const TEncodeAt& encode,
                TFittedResult& result) {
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
  bool bisectNext = false;
  while (high - low > 1) {
    int next;
    if (bisectNext) {
      next = low + (high - low) / 2;
    } else {
      // Where the size, taken as growing exponentially with the quality between the two ends
      // (linearly from the 0 of quality 0), reaches the limit. Between real ends the curve is
      // still a little steeper at the top, so the crossing tends to lie below the answer:
      // rounding up aims at the answer itself.
      const double fraction =
          lowSize > 0 ? std::log(static_cast<double>(maxBytes) / static_cast<double>(lowSize)) /
                            std::log(static_cast<double>(highSize) / static_cast<double>(lowSize))
                      : static_cast<double>(maxBytes) / static_cast<double>(highSize);
      const double at = low + fraction * (high - low);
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
