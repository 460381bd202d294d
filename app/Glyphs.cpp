// SPDX-License-Identifier: GPL-3.0-or-later
// The program's pictures: the button glyphs, drawn in code, and the application icon, rendered from
// the same SVG file that is installed for the desktop.
#include "app/Glyphs.h"
#include <QPainter>
#include <QSvgRenderer>

namespace quintaro {

namespace {

// The 16 colours of the pictures.
const QList<QRgb> Palette16 = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

// Palette16's entry 13 with full alpha, which is how a background pixel of a 16-colour glyph reads
// once converted to ARGB32; TransparentGlyph clears exactly these pixels.
constexpr QRgb Magenta = 0xFFFF00FF;

// One character per pixel: '.' magenta (the transparent background), 'K' black, 'Y' yellow,
// 'O' olive (the folder's shaded back), 'W' white, 'L' lime, 'G' green.
QImage FromArt(const char* const rows[16]) {
  // Indexed, so each pixel stores a palette position rather than a colour, and setPixel below
  // takes that position.
  QImage image(16, 16, QImage::Format_Indexed8);
  image.setColorTable(Palette16);
  // Each of the 16 rows is read for 16 characters, so every row of an Art table must be at least
  // that long.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Magenta, the palette's entry 13, is the fallback: '.' and any letter not listed below
      // become background. For example 'Y' picks entry 11, qRgb(255, 255, 0).
      int index = 13;
      switch (rows[y][x]) {
      case 'K':
        index = 0;
        break;
      case 'Y':
        index = 11;
        break;
      case 'O':
        index = 3;
        break;
      case 'W':
        index = 15;
        break;
      case 'L':
        index = 10;
        break;
      case 'G':
        index = 2;
        break;
      default:
        break;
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
  // The conversion gives every pixel full alpha, so the background compares equal to Magenta and
  // no other palette colour does.
  QImage image = glyph.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == Magenta)
        image.setPixel(x, y, qRgba(0, 0, 0, 0));
  return QPixmap::fromImage(image);
}

QImage ApplicationIconImage(int size) {
  // A new QImage holds undefined pixels, hence the transparent fill before the SVG is painted over
  // it; the renderer scales the drawing to the whole size by size image.
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSvgRenderer renderer(QStringLiteral(":/icons/org.quintaro.Quintaro.svg"));
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

QIcon ApplicationIcon() {
  QIcon icon;
  // Several ready sizes let QIcon pick the closest one for each use instead of scaling a single
  // picture.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(QPixmap::fromImage(ApplicationIconImage(size)));
  return icon;
}

} // namespace quintaro
