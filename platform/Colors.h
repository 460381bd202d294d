// SPDX-License-Identifier: GPL-3.0-or-later
// Colours as the program names them: $00BBGGRR values, the system colours, and the seam through
// which the window toolkit gives the system colours their current values.
#pragma once
#include <cstdint>

namespace quintaro {

// A colour is $00BBGGRR (red in the low byte). A negative value names a system colour, which
// ColorToRGB (Services.h) looks up in the desktop's palette.
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindowText = -1;
constexpr TColor clBtnFace = -2;
constexpr TColor clBtnShadow = -3;
constexpr TColor clBtnHighlight = -4;

constexpr TColor RGBColor(int red, int green, int blue) {
  return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16;
}

// Where system colours come from: the window toolkit installs its palette; without one a light
// grey desktop answers.
class ISystemColors {
public:
  virtual ~ISystemColors() = default;
  // The $00BBGGRR value of a system colour; 0 for one it does not know.
  virtual TColor SystemColor(TColor systemColor) = 0;
};

} // namespace quintaro
