// Build helper: renders the program's SVG icon to the PNG sizes of the hicolor
// icon theme (for desktops and tools that do not read SVG).
//   zv_iconrender <in.svg> <out-folder> <size>...   writes <out-folder>/<size>x<size>/apps/zelvodm.png
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: zv_iconrender in.svg out-folder size...\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) return 1;
  for (int i = 3; i < argc; ++i) {
    int size = QString::fromLatin1(argv[i]).toInt();
    if (size <= 0) return 2;
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    p.end();
    QString dir = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
    if (!QDir().mkpath(dir) || !img.save(dir + QStringLiteral("/zelvodm.png"))) return 1;
  }
  return 0;
}
