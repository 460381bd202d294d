// The program's pictures, drawn in code: the button glyphs and the application icon.
#include "app/Glyphs.h"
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
  QImage image = glyph.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == Magenta)
        image.setPixel(x, y, qRgba(0, 0, 0, 0));
  return QPixmap::fromImage(image);
}

QImage ApplicationIconImage(int size) {
  QImage image(size, size, QImage::Format_Indexed8);
  image.setColorTable(Palette16);
  image.fill(15); // white
  // One arrow is drawn in the top left quarter and mirrored into the other three, so that all
  // four are alike. In the quarter, u runs along the diagonal from the corner towards the centre
  // and v across it, both in pixels of the picture.
  // At 16 pixels the quarter is drawn by hand: a shaft of single pixels and a head of five.
  static const char* const Quarter16[8] = {
      "........", "........", "..R.....", "...R....",
      "....R.R.", ".....RR.", "....RRR.", "........",
  };
  const double scale = size / 48.0;
  const double tail = 5 * scale, headStart = 12.5 * scale, tip = 20.5 * scale;
  const double shaftHalf = 1.8 * scale, headHalf = 6.5 * scale;
  const int half = size / 2;
  for (int y = 0; y < half; ++y) {
    for (int x = 0; x < half; ++x) {
      const double u = (x + y + 1) / 2.0, v = std::abs(x - y) / std::sqrt(2.0);
      const bool shaft = u >= tail && u < headStart && v <= shaftHalf;
      const bool head = u >= headStart && u <= tip && v <= headHalf * (tip - u) / (tip - headStart);
      if (size == 16 ? Quarter16[y][x] != 'R' : !shaft && !head)
        continue;
      for (const int px : {x, size - 1 - x})
        for (const int py : {y, size - 1 - y})
          image.setPixel(px, py, 9); // red
    }
  }
  // A grey edge keeps the white square visible on a light background.
  for (int i = 0; i < size; ++i) {
    for (const auto& [px, py] : {std::pair{i, 0}, {i, size - 1}, {0, i}, {size - 1, i}})
      image.setPixel(px, py, 8);
  }
  return image;
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {48, 32, 16})
    icon.addPixmap(QPixmap::fromImage(ApplicationIconImage(size)));
  return icon;
}

} // namespace quintaro
