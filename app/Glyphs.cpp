// The program's pictures, drawn in code: the button glyphs and the application icon.
#include "app/Glyphs.h"
#include <QPainter>
#include <QPolygonF>
#include <cmath>

namespace quintaro {

namespace {

// The 16 colours of the pictures.
const QList<QRgb> Palette16 = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

constexpr QRgb Magenta = 0xFFFF00FF;

// One character per pixel: '.' magenta (the transparent background), 'K' black, 'Y' yellow,
// 'O' olive (the folder's shaded back), 'W' white, 'L' lime, 'G' green.
QImage FromArt(const char* const rows[16]) {
  QImage image(16, 16, QImage::Format_Indexed8);
  image.setColorTable(Palette16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      int index = 13;
      switch (rows[y][x]) {
      case 'K': index = 0; break;
      case 'Y': index = 11; break;
      case 'O': index = 3; break;
      case 'W': index = 15; break;
      case 'L': index = 10; break;
      case 'G': index = 2; break;
      default: break;
      }
      image.setPixel(x, y, static_cast<uint>(index));
    }
  }
  return image;
}

} // namespace

QImage FolderGlyphBitmap() {
  static const char* const Art[16] = {
      "................", //
      "................", //
      "..KKKK..........", //
      ".KOOOOK.........", //
      ".KOOOOOKKKKKK...", //
      ".KOOOOOOOOOOK...", //
      ".KOOOOOOOOOOK...", //
      ".KOOKKKKKKKKKKKK", //
      ".KOKWYYYYYYYYYYK", //
      ".KOKYYYYYYYYYYK.", //
      ".KKWYYYYYYYYYYK.", //
      ".KKYYYYYYYYYYK..", //
      ".KKKKKKKKKKKKK..", //
      "................", //
      "................", //
      "................", //
  };
  return FromArt(Art);
}

QImage ArrowGlyphBitmap() {
  static const char* const Art[16] = {
      "................", //
      "................", //
      ".....K..........", //
      ".....KK.........", //
      ".....KLK........", //
      ".....KLLK.......", //
      ".....KLLLK......", //
      ".....KLLLLK.....", //
      ".....KLLLLLK....", //
      ".....KGGGGK.....", //
      ".....KGGGK......", //
      ".....KGGK.......", //
      ".....KGK........", //
      ".....KK.........", //
      ".....K..........", //
      "................", //
  };
  return FromArt(Art);
}

QPixmap TransparentGlyph(const QImage& glyph) {
  QImage image = glyph.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == Magenta)
        image.setPixel(x, y, qRgba(0, 0, 0, 0));
  return QPixmap::fromImage(image);
}

QImage ApplicationIconImage(int size) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // A grey edge keeps the white square visible on a light background.
  painter.setPen(QColor(128, 128, 128));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(0, 0, size - 1, size - 1);

  // Each arrow runs from near a corner towards the centre; its head stops short of the centre
  // so that the four heads stay apart.
  const double s = size;
  const double tail = s * 0.14, tip = s * 0.42, head = s * 0.17, halfWidth = s * 0.12;
  const double shaft = std::max(1.0, std::round(s / 12));
  const QColor red(255, 0, 0);
  painter.setBrush(red);
  for (const auto& [sx, sy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
    // A point Along pixels in from the corner on both axes, moved Across pixels at right angles
    // to the diagonal.
    auto at = [&](double along, double across) {
      const double x = sx < 0 ? along : s - 1 - along, y = sy < 0 ? along : s - 1 - along;
      return QPointF(x + across * sy * 0.7071, y - across * sx * 0.7071);
    };
    painter.setPen(QPen(red, shaft, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(at(tail, 0), at(tip - head * 0.7071, 0));
    painter.setPen(Qt::NoPen);
    const double back = tip - head * 0.7071;
    painter.drawPolygon(QPolygonF({at(tip, 0), at(back, halfWidth), at(back, -halfWidth)}));
  }
  painter.end();
  // Down to the 16 colours of the icon.
  return image.convertToFormat(QImage::Format_Indexed8, Palette16, Qt::ThresholdDither);
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {48, 32, 16})
    icon.addPixmap(QPixmap::fromImage(ApplicationIconImage(size)));
  return icon;
}

} // namespace quintaro
