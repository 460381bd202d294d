// SPDX-License-Identifier: GPL-3.0-or-later
// Samples into 24-bit rows.
#include "formats/PhotoRows.h"
#include "platform/Orientation.h"
#include <algorithm>

namespace quintaro {

namespace {

// An 8-bit sample is returned as it is. A 16-bit one is assembled in the layout's byte order and
// then rounded by SampleTo8; for example, big-endian 0x80 0x00 is 32768, and
// (32768*255+32767)/65535 gives 128.
std::uint32_t Sample(const std::uint8_t* p, const TSampleLayout& layout) noexcept {
  if (layout.Bits == 8)
    return *p;
  const std::uint32_t v = layout.LittleEndian ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
  return SampleTo8(v);
}

} // namespace

void SamplesToBGR(const std::uint8_t* samples, int width, const TSampleLayout& layout,
                  std::uint8_t* bgr) noexcept {
  // The common photo, 8-bit RGB, only changes the order of its bytes.
  if (layout.Bits == 8 && layout.Channels == 3) {
    for (int x = 0; x < width; ++x, samples += 3, bgr += 3) {
      bgr[0] = samples[2];
      bgr[1] = samples[1];
      bgr[2] = samples[0];
    }
    return;
  }
  // Bytes per sample: 1 for 8 bits, 2 for 16.
  const int step = layout.Bits / 8;
  const bool alpha = layout.Channels == 2 || layout.Channels == 4;
  // Grey layouts (1 or 2 channels) copy their single value into red, green and blue.
  const bool grey = layout.Channels <= 2;
  for (int x = 0; x < width; ++x, samples += step * layout.Channels, bgr += 3) {
    std::uint32_t r = Sample(samples, layout);
    std::uint32_t g = grey ? r : Sample(samples + step, layout);
    std::uint32_t b = grey ? r : Sample(samples + 2 * step, layout);
    if (alpha) {
      // Alpha is always the last channel: index 3 for RGBA and index 1 for grey with alpha.
      const std::uint32_t a = Sample(samples + (layout.Channels - 1) * step, layout);
      if (layout.Premultiplied) {
        // The colour is already c * a: white adds what the alpha leaves uncovered.
        r = std::min<std::uint32_t>(255, r + 255 - a);
        g = std::min<std::uint32_t>(255, g + 255 - a);
        b = std::min<std::uint32_t>(255, b + 255 - a);
      } else {
        r = OverWhite(r, a);
        g = OverWhite(g, a);
        b = OverWhite(b, a);
      }
    }
    bgr[0] = static_cast<std::uint8_t>(b);
    bgr[1] = static_cast<std::uint8_t>(g);
    bgr[2] = static_cast<std::uint8_t>(r);
  }
}

void SamplesToBGRA(const std::uint8_t* samples, int width, const TSampleLayout& layout,
                   std::uint8_t* bgra) noexcept {
  const int step = layout.Bits / 8;
  const bool alpha = layout.Channels == 2 || layout.Channels == 4;
  const bool grey = layout.Channels <= 2;
  // Same walk as SamplesToBGR, but four bytes out per pixel; a layout without alpha gets 255.
  for (int x = 0; x < width; ++x, samples += step * layout.Channels, bgra += 4) {
    std::uint32_t r = Sample(samples, layout);
    std::uint32_t g = grey ? r : Sample(samples + step, layout);
    std::uint32_t b = grey ? r : Sample(samples + 2 * step, layout);
    const std::uint32_t a = alpha ? Sample(samples + (layout.Channels - 1) * step, layout) : 255;
    if (alpha && layout.Premultiplied) {
      // The colour is c * a: divided back, rounded; nothing is left to show where a is 0.
      const auto unassociate = [a](std::uint32_t c) {
        // Adding a/2 rounds to the nearest, so c 64 at a 128 gives (16320 + 64) / 128 = 128; min
        // clamps colours larger than their alpha.
        return a == 0 ? 0u : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
      };
      r = unassociate(r);
      g = unassociate(g);
      b = unassociate(b);
    }
    bgra[0] = static_cast<std::uint8_t>(b);
    bgra[1] = static_cast<std::uint8_t>(g);
    bgra[2] = static_cast<std::uint8_t>(r);
    bgra[3] = static_cast<std::uint8_t>(a);
  }
}

} // namespace quintaro
