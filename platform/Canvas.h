// SPDX-License-Identifier: GPL-3.0-or-later
// The seam between the toolkit-free drawing routines and a window's canvas.
#pragma once
#include "platform/Colors.h"

namespace quintaro {

// The window's canvas as the frame drawing needs it: a pen of one pixel, and straight lines that
// run from their start point up to but not including their end point.
class ICanvas {
public:
  virtual ~ICanvas() = default;
  virtual void SetPenColor(TColor color) = 0;
  virtual void Line(int x1, int y1, int x2, int y2) = 0;
};

} // namespace quintaro
