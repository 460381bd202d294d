// SPDX-License-Identifier: GPL-3.0-or-later
// The program's pictures: the button glyphs, drawn in code, and the application icon, rendered from
// the same SVG file that is installed for the desktop.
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
// towards its centre.
QImage ApplicationIconImage(int size);
QIcon ApplicationIcon(); // 16 to 256 pixels

} // namespace quintaro
