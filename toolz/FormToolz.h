// SPDX-License-Identifier: GPL-3.0-or-later
// Window-side helpers that need no toolkit: the message pump, the busy cursor, colours, the
// gradient bitmap and the frame and separator drawing of the main window.
#pragma once
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Colors.h"
#include "platform/Services.h"
#include <cstdint>

namespace quintaro {

// Lets every message waiting for this thread's windows through, then returns.
void ProcessPendingMessages();
void BusyCursorOn();
void BusyCursorOff();

// Colours ---------------------------------------------------------------------------------------
// (TColor and the system colours are in platform/Colors.h, ColorToRGB in platform/Services.h.)
std::uint8_t GetRed(TColor color);
std::uint8_t GetGreen(TColor color);
std::uint8_t GetBlue(TColor color);
// The grey of the colour's mean: (red + green + blue) div 3 in all three channels.
TColor GreyColor(TColor color);

// Number * Numerator / Denominator with the product in 64 bits, rounded to the nearest integer
// (halves away from zero); -1 when Denominator is 0 or the result does not fit 32 bits.
std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator);

// Bitmaps ---------------------------------------------------------------------------------------
// A 24-bit Width x Height bitmap, ColorFrom in its top row and ColorTo in its bottom row, every
// row in one colour: channel c1 + MulDiv(y, c2 - c1, Height - 1), kept modulo 256. A bitmap of
// one row shows ColorFrom. A failure while painting gives the result as far as it got (empty).
TBitmap GradientBitmap(int width, int height, TColor colorFrom, TColor colorTo);
// Copies a 24-bit Source into a 24-bit Target with its top left corner at (X, Y), clipped to the
// target.
void DrawBitmap(TBitmap& target, int x, int y, const TBitmap& source);

// Drawing on a window ---------------------------------------------------------------------------
// A control's place in the window's client coordinates.
struct TBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// The one-pixel outline of a rectangle around the control, Gap pixels away from it on every side.
void DrawFrameAroundControl(ICanvas& form, const TBounds& control, TColor color, int gap);
// A line from (X1, Y1) to (X2, Y2) in LineColor and one pixel below it a line in OffsetLineColor.
void DrawEtchedLine(ICanvas& form, int x1, int y1, int x2, int y2, TColor offsetLineColor,
                    TColor lineColor);

} // namespace quintaro
