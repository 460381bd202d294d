// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the toolkit-free window helpers: colours, MulDiv, the gradient, and the frame and
// separator drawing, through a canvas that records lines and through the Qt canvas.
#include "platform/qt/QtCanvas.h"
#include "tests/FakeServices.h"
#include "toolz/FormToolz.h"
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace quintaro {
namespace {

TEST(FormToolz, MulDiv) {
  struct TCase {
    std::int32_t Number, Numerator, Denominator, Expected;
  } cases[] = {
      {1, 51, 23, 2},
      {12, 51, 23, 27},
      {23, 51, 23, 51},
      {0, 51, 23, 0},
      {12, 34, 23, 18},
      {1, 1, 2, 1},
      {-1, 1, 2, -1},
      {3, 1, -2, -2},                                   // halves away from 0
      {5, 7, 0, -1},                                    // no divisor
      {65536, 65536, 1, -1},                            // too large
      {2147483647, 2147483647, 2147483647, 2147483647}, // 64-bit product
      {-2147483647 - 1, -1, 1, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Number) + " * " + std::to_string(c.Numerator) + " / " +
                 std::to_string(c.Denominator));
    EXPECT_EQ(MulDiv(c.Number, c.Numerator, c.Denominator), c.Expected);
  }
}

// System colours come from the installed palette; the channels are taken after the lookup.
class TFixedColors final : public ISystemColors {
public:
  TColor SystemColor(TColor c) override { return c == clBtnShadow ? RGBColor(1, 2, 3) : 0; }
};

TEST(FormToolz, ColoursAndGrey) {
  EXPECT_EQ(GetRed(0x336699), 0x99);
  EXPECT_EQ(GetGreen(0x336699), 0x66);
  EXPECT_EQ(GetBlue(0x336699), 0x33);
  EXPECT_EQ(GreyColor(0xCCFFCC), 0xDDDDDD); // (204 + 255 + 204) div 3 = 221
  EXPECT_EQ(GreyColor(0xFFFFFF), 0xFFFFFF);
  EXPECT_EQ(GreyColor(0x000002), 0);
  TFixedColors colors;
  test::TServicesScope services;
  services.Use(&colors);
  EXPECT_EQ(ColorToRGB(clBtnShadow), 0x030201);
  EXPECT_EQ(GetBlue(clBtnShadow), 3);
  EXPECT_EQ(GreyColor(clBtnShadow), 0x020202);
}

TEST(FormToolz, GradientBitmap) {
  const TBitmap bar = GradientBitmap(5, 24, 0xCCFFCC, 0xFFFFFF);
  ASSERT_EQ(bar.Width(), 5);
  ASSERT_EQ(bar.Height(), 24);
  ASSERT_EQ(bar.BitsPerPixel(), 24);
  // Red and blue run 204 + MulDiv(y, 51, 23); green stays 255. Pixels are blue, green, red.
  const struct { int Row, Value; } rows[] = {{0, 204}, {1, 206}, {12, 231}, {22, 253}, {23, 255}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Row);
    for (int x = 0; x < 5; ++x) {
      const std::uint8_t* p = bar.ScanLine(r.Row) + 3 * x;
      EXPECT_EQ(p[0], r.Value);
      EXPECT_EQ(p[1], 255);
      EXPECT_EQ(p[2], r.Value);
    }
  }
  // Falling channels, and sums kept modulo 256 as bytes.
  const TBitmap down = GradientBitmap(1, 3, RGBColor(200, 0, 10), RGBColor(0, 0, 250));
  EXPECT_EQ(down.ScanLine(1)[2], 100);
  EXPECT_EQ(down.ScanLine(2)[0], 250);
  // One row shows the start colour; no size gives an empty bitmap.
  const TBitmap one = GradientBitmap(2, 1, RGBColor(10, 20, 30), clWhite);
  EXPECT_EQ(one.ScanLine(0)[0], 30);
  EXPECT_EQ(one.ScanLine(0)[2], 10);
  EXPECT_TRUE(GradientBitmap(0, 24, 0, 0).Empty());
  EXPECT_TRUE(GradientBitmap(-3, 24, 0, 0).Empty());
}

TEST(FormToolz, DrawBitmapClips) {
  TBitmap target = GradientBitmap(4, 2, 0, 0);
  const TBitmap white = GradientBitmap(3, 3, clWhite, clWhite);
  DrawBitmap(target, 2, 1, white);
  DrawBitmap(target, -5, 0, white); // wholly outside
  std::string seen;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      seen += target.ScanLine(y)[3 * x] ? '#' : '.';
  EXPECT_EQ(seen, "......##");
}

// Records each line with the pen colour it was drawn in.
class TRecordingCanvas final : public ICanvas {
public:
  void SetPenColor(TColor color) override { Pen = color; }
  void Line(int x1, int y1, int x2, int y2) override { Lines.push_back({Pen, x1, y1, x2, y2}); }
  struct TLine {
    TColor Color;
    int X1, Y1, X2, Y2;
    bool operator==(const TLine&) const = default;
  };
  TColor Pen = -100;
  std::vector<TLine> Lines;
};

TEST(FormToolz, FrameAndEtchedLineGoWhereTheWindowNeedsThem) {
  TRecordingCanvas canvas;
  DrawFrameAroundControl(canvas, {26, 329, 196, 24}, clWhite, 0);
  DrawEtchedLine(canvas, 24, 112, 224, 112, clBtnHighlight, clBtnShadow);
  using L = TRecordingCanvas::TLine;
  EXPECT_EQ(canvas.Lines, (std::vector<L>{{clWhite, 25, 328, 223, 328},
                                          {clWhite, 25, 328, 25, 354},
                                          {clWhite, 25, 353, 223, 353},
                                          {clWhite, 222, 328, 222, 354},
                                          {clBtnShadow, 24, 112, 224, 112},
                                          {clBtnHighlight, 24, 113, 224, 113}}));
}

// The Qt canvas with the line convention: frames close exactly, with Gap pixels of room.
TEST(FormToolz, QtCanvasFramesLeaveTheGap) {
  for (int gap : {0, 1, 3}) {
    SCOPED_TRACE(gap);
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
      QPainter painter(&image);
      TQtCanvas canvas(painter);
      DrawFrameAroundControl(canvas, {8, 8, 4, 3}, clWhite, gap);
    }
    const int d = gap + 1;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool onFrame = (x == 8 - d || x == 12 + gap || y == 8 - d || y == 11 + gap) &&
                             x >= 8 - d && x <= 12 + gap && y >= 8 - d && y <= 11 + gap;
        ASSERT_EQ(image.pixel(x, y) == qRgb(255, 255, 255), onFrame) << x << "," << y;
      }
    }
  }
  // Any direction leaves out the end point.
  QImage image(10, 10, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    canvas.SetPenColor(clWhite);
    canvas.Line(5, 1, 2, 1);
    canvas.Line(7, 7, 7, 4);
    canvas.Line(0, 9, 3, 6);
  }
  int white = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      white += image.pixel(x, y) == qRgb(255, 255, 255);
  EXPECT_EQ(white, 9);
  EXPECT_EQ(image.pixel(2, 1), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(7, 4), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(3, 6), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(2, 7), qRgb(255, 255, 255));
}

} // namespace
} // namespace quintaro
