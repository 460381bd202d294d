// SPDX-License-Identifier: GPL-3.0-or-later
// The window's canvas for the toolkit-free drawing routines: lines of one pixel on a QPainter.
#pragma once
#include "platform/Canvas.h"
#include "platform/Colors.h"
#include "platform/Services.h"
#include <QColor>
#include <QPainter>

namespace quintaro {

inline QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Draws on a painter in its device's pixels: every line from its start point up to but not
// including its end point, one pixel wide, without antialiasing.
class TQtCanvas final : public ICanvas {
public:
  explicit TQtCanvas(QPainter& painter) : FPainter(painter) {}
  void SetPenColor(TColor color) override { FPen = ToQColor(color); }
  void Line(int x1, int y1, int x2, int y2) override;

private:
  QPainter& FPainter;
  QColor FPen = Qt::black;
};

} // namespace quintaro
