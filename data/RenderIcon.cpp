// Renders the application's scalable icon to PNG files of the sizes given, at
// build time, so that icon themes without an SVG loader show it too. Fails
// when the drawing is not a valid square SVG.

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s ICON.svg SIZE OUT.png [SIZE OUT.png]...\n", argv[0]);
        return 2;
    }
    // Shapes only, painted into images: no application object, no platform
    // and no display are needed at build time.
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    const QRectF box = renderer.viewBoxF();
    if (!renderer.isValid() || box.isEmpty() || box.width() != box.height()) {
        std::fprintf(stderr, "%s: not a valid square SVG drawing\n", argv[1]);
        return 1;
    }
    for (int i = 2; i + 1 < argc; i += 2) {
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "bad size '%s'\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        if (!image.save(QString::fromLocal8Bit(argv[i + 1]), "PNG")) {
            std::fprintf(stderr, "cannot write '%s'\n", argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
