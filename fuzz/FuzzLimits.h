// What the fuzz targets let one input take: a picture that needs more is refused by the admit
// callback, as the conversion refuses what its memory budget cannot hold.
#pragma once
#include <cstdint>
#include "platform/Bitmap.h"

namespace quintaro::fuzz {

// 4 MB for everything one picture needs: well under libFuzzer's -rss_limit_mb, so that a tiny
// file claiming 65500 x 65500 pixels must end as a refusal, never as an out-of-memory report.
constexpr std::uint64_t AdmitLimit = 4u << 20;

// Bytes of a picture of this size and depth, as the bitmap stores it (rows padded to 4 bytes).
inline std::uint64_t PictureBytes(int width, int height, int bits) {
  return (static_cast<std::uint64_t>(width) * static_cast<unsigned>(bits) + 31) / 32 * 4 *
         static_cast<std::uint64_t>(height);
}

// Admits a picture when the reader's own bytes, the picture and its 24-bit form fit the limit.
inline TAdmit LimitedAdmit() {
  return [](int width, int height, int bits, std::uint64_t readerBytes) {
    if (width < 0 || height < 0 || bits <= 0)
      return false;
    const std::uint64_t need =
        readerBytes + PictureBytes(width, height, bits) + PictureBytes(width, height, 24);
    return need <= AdmitLimit;
  };
}

} // namespace quintaro::fuzz
