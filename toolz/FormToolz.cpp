// SPDX-License-Identifier: GPL-3.0-or-later
// Window-side helpers that need no toolkit: the message pump, the busy cursor, colours, the
// gradient bitmap and the frame and separator drawing of the main window.
#include "toolz/FormToolz.h"
#include "platform/Messages.h"
#include "platform/Services.h"
#include <algorithm>
#include <cstdlib>

namespace quintaro {

void ProcessPendingMessages() {
  MessageQueue().ProcessPendingMessages();
}

void BusyCursorOn() {
  Services().Cursor->SetBusy(true);
}

void BusyCursorOff() {
  Services().Cursor->SetBusy(false);
}

// Colours ---------------------------------------------------------------------------------------

std::uint8_t GetRed(TColor color) {
  // ColorToRGB holds red in its lowest byte, green in the next and blue in the third, as the
  // shifts here and below read it; the cast keeps only the low byte.
  return static_cast<std::uint8_t>(ColorToRGB(color));
}

std::uint8_t GetGreen(TColor color) {
  return static_cast<std::uint8_t>(ColorToRGB(color) >> 8);
}

std::uint8_t GetBlue(TColor color) {
  return static_cast<std::uint8_t>(ColorToRGB(color) >> 16);
}

TColor GreyColor(TColor color) {
  // Integer division truncates: red 10, green 20 and blue 31 give 61 / 3 = 20.
  const int v = (GetRed(color) + GetGreen(color) + GetBlue(color)) / 3;
  // Puts the mean into all three bytes, so 20 gives 0x141414.
  return v + v * 256 + v * 65536;
}

std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator) {
  // A zero denominator and an overflow both answer -1.
  if (denominator == 0)
    return -1;
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  const std::int64_t divisor = std::abs(static_cast<std::int64_t>(denominator));
  // Rounding works on magnitudes and the sign comes last, so halves go away from zero: 5 * 1 / 2
  // gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3.
  const bool negative = (product < 0) != (denominator < 0);
  // |product| fits 63 bits: it is at most 2^62.
  const std::int64_t quotient = (std::abs(product) + divisor / 2) / divisor;
  // A result of -2^31 also lands here, since its magnitude is above the limit.
  if (quotient > 2147483647)
    return -1;
  return static_cast<std::int32_t>(negative ? -quotient : quotient);
}

// Bitmaps ---------------------------------------------------------------------------------------

TBitmap GradientBitmap(int width, int height, TColor colorFrom, TColor colorTo) {
  TBitmap result; // 0 x 0, 24 bits
  // work is moved into result only after painting, so an exception from SetSize or ScanLine leaves
  // result at its 0 x 0 default.
  try {
    TBitmap work;
    work.SetSize(width, height, 24);
    const int r1 = GetRed(colorFrom), g1 = GetGreen(colorFrom), b1 = GetBlue(colorFrom);
    const int r2 = GetRed(colorTo), g2 = GetGreen(colorTo), b2 = GetBlue(colorTo);
    // A bitmap of one row would divide by 0; it shows the start colour instead.
    const int steps = std::max(height - 1, 1);
    // From red 0 to red 255 over 3 rows, steps is 2 and the middle row gets MulDiv(1, 255, 2) =
    // 128.
    for (int y = 0; y < height; ++y) {
      // The sums wrap modulo 256 as bytes do.
      const auto r = static_cast<std::uint8_t>(r1 + MulDiv(y, r2 - r1, steps));
      const auto g = static_cast<std::uint8_t>(g1 + MulDiv(y, g2 - g1, steps));
      const auto b = static_cast<std::uint8_t>(b1 + MulDiv(y, b2 - b1, steps));
      std::uint8_t* row = work.ScanLine(y);
      for (int x = 0; x < width; ++x) {
        // Each pixel is stored as blue, green, red.
        row[3 * x] = b;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
      }
    }
    result = std::move(work);
  } catch (...) {
  }
  return result;
}

void DrawBitmap(TBitmap& target, int x, int y, const TBitmap& source) {
  // Bitmaps of any other depth draw nothing.
  if (target.BitsPerPixel() != 24 || source.BitsPerPixel() != 24)
    return;
  // Example: x = -5 with a source 10 wide and a target 20 wide fills target columns 0 to 4 from
  // source column 5 on.
  const int left = std::max(x, 0), right = std::min(x + source.Width(), target.Width());
  const int top = std::max(y, 0), bottom = std::min(y + source.Height(), target.Height());
  for (int row = top; row < bottom; ++row) {
    const std::uint8_t* from = source.ScanLine(row - y) + 3 * (left - x);
    // The max keeps the count at 0 when the source lies wholly left or right of the target; rows
    // outside are skipped by the loop bounds.
    std::copy(from, from + 3 * std::max(right - left, 0), target.ScanLine(row) + 3 * left);
  }
}

// Drawing on a window ---------------------------------------------------------------------------

void DrawFrameAroundControl(ICanvas& form, const TBounds& control, TColor color, int gap) {
  const int l = control.Left, t = control.Top, w = control.Width, h = control.Height;
  const int d = gap + 1;
  form.SetPenColor(color);
  // Every side leaves Gap clear pixels: with l 10, w 5 and gap 2 the control spans x 10 to 14, the
  // left line sits at 7 and the right at 17.
  form.Line(l - d, t - d, l + w + d, t - d);             // top
  form.Line(l - d, t - d, l - d, t + h + d);             // left
  form.Line(l - d, t + h + gap, l + w + d, t + h + gap); // bottom
  form.Line(l + w + gap, t - d, l + w + gap, t + h + d); // right
}

void DrawEtchedLine(ICanvas& form, int x1, int y1, int x2, int y2, TColor offsetLineColor,
                    TColor lineColor) {
  form.SetPenColor(lineColor);
  form.Line(x1, y1, x2, y2);
  // Because it is drawn second, on a vertical line the offset colour covers every pixel the two
  // lines share.
  form.SetPenColor(offsetLineColor);
  form.Line(x1, y1 + 1, x2, y2 + 1);
}

} // namespace quintaro
