// SPDX-License-Identifier: GPL-3.0-or-later
// A build tool: renders the application icon's SVG file into one PNG file per size, with the same
// renderer the window draws its icon with.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// render_icon ICON.svg OUTPUT_DIR SIZE... writes OUTPUT_DIR/SIZExSIZE.png for every size.
int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: render_icon ICON.svg OUTPUT_DIR SIZE...\n");
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "render_icon: %s is no SVG file it can read\n", argv[1]);
    return 1;
  }
  const QString directory = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = QString::fromLocal8Bit(argv[i]).toInt();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    const QString name = QStringLiteral("%1/%2x%2.png").arg(directory).arg(size);
    if (size <= 0 || !image.save(name, "PNG")) {
      std::fprintf(stderr, "render_icon: cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  return 0;
}
