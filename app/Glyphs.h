// The program's pictures, drawn in code: the button glyphs and the application icon.
#pragma once
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace quintaro {

// 16 x 16 glyphs of 16 colours whose magenta background shows as transparent.
QImage FolderGlyphBitmap(); // an open yellow folder with a black outline
QImage ArrowGlyphBitmap();  // a green triangle pointing right with a black outline
QPixmap TransparentGlyph(const QImage& glyph);

// The application icon of one size: a white square with four red arrows pointing diagonally in
// towards its centre, in 16 colours.
QImage ApplicationIconImage(int size);
QIcon ApplicationIcon(); // 48 x 48, 32 x 32 and 16 x 16

} // namespace quintaro
