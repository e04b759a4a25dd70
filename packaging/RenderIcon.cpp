// SPDX-License-Identifier: MIT
// Build tool: draws the menu entry's picture (an SVG file) at the given sizes for the window
// icon, as bare pixels (RGBA, 8 bits each, premultiplied, row by row): drawn once here, the
// program needs neither an SVG renderer nor an image decoder when it starts.
//
// Usage: render-icon PICTURE.svg OUT_DIR SIZE...   writes OUT_DIR/morvane-SIZE.rgba
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: render-icon PICTURE.svg OUT_DIR SIZE...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QSvgRenderer picture(QString::fromLocal8Bit(argv[1]));
    if (!picture.isValid()) {
        std::fprintf(stderr, "render-icon: %s is not a picture\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "render-icon: no size %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        picture.render(&painter);
        painter.end();
        image.convertTo(QImage::Format_RGBA8888_Premultiplied); // the same bytes on any machine
        const QString name =
            QString::fromLocal8Bit(argv[2]) + QStringLiteral("/morvane-%1.rgba").arg(size);
        QFile file(name);
        const auto bytes = qsizetype(image.sizeInBytes());
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(image.constBits()), bytes) != bytes) {
            std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    return 0;
}
