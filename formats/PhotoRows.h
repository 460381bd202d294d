// SPDX-License-Identifier: GPL-3.0-or-later
// What the readers of row-by-row formats share: samples of 8 or 16 bits with or without alpha
// made into the 24-bit rows the conversion takes (TUprightRows places them upright).
#pragma once
#include "formats/PixelRows.h"
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quintaro {

// A 16-bit sample brought to 8 bits, rounded to the nearest.
constexpr std::uint8_t SampleTo8(std::uint32_t v) {
  return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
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
// Makes Width pixels of samples into blue, green, red, alpha bytes with straight alpha (255 where
// the layout has none; associated alpha divided out).
void SamplesToBGRA(const std::uint8_t* samples, int width, const TSampleLayout& layout,
                   std::uint8_t* bgra) noexcept;

} // namespace quintaro
