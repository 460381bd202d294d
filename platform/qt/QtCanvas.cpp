// SPDX-License-Identifier: GPL-3.0-or-later
// The window's canvas for the toolkit-free drawing routines.
#include "platform/qt/QtCanvas.h"
#include <cstdlib>

namespace quintaro {

void TQtCanvas::Line(int x1, int y1, int x2, int y2) {
  // Rows and columns as rectangles of whole pixels; anything else point by point (Bresenham).
  if (y1 == y2) {
    if (x1 != x2)
      FPainter.fillRect(x1 < x2 ? x1 : x2 + 1, y1, std::abs(x2 - x1), 1, FPen);
    return;
  }
  if (x1 == x2) {
    FPainter.fillRect(x1, y1 < y2 ? y1 : y2 + 1, 1, std::abs(y2 - y1), FPen);
    return;
  }
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  int x = x1, y = y1;
  while (x != x2 || y != y2) {
    FPainter.fillRect(x, y, 1, 1, FPen);
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
}

} // namespace quintaro
