#include "window/Pictures.h"

#include <QImage>
#include <QImageReader>

namespace {
// Named as PNG and never guessed from their contents, the pictures are read by the toolkit's own
// reader: a reader that may guess asks every image plugin of the system whether it knows the
// file, and opens each (GIF, ICO, JPEG and the libraries under them) before the window shows.
QImage load(const QString& file) {
    QImageReader reader(QStringLiteral(":/pictures/") + file, "PNG");
    reader.setAutoDetectImageFormat(false);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

QPixmap Pictures::withTransparentColour(const QString& file) {
    QImage image = load(file);
    const QRgb transparent = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == transparent)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return QPixmap::fromImage(image);
}

QIcon Pictures::glyph(const QString& file, int images) {
    const QPixmap picture = withTransparentColour(file);
    const QSize size = glyphSize(file, images);
    QIcon icon;
    icon.addPixmap(picture.copy(QRect(QPoint(0, 0), size)), QIcon::Normal);
    if (images > 1)
        icon.addPixmap(picture.copy(QRect(QPoint(size.width(), 0), size)), QIcon::Disabled);
    return icon;
}

QSize Pictures::glyphSize(const QString& file, int images) {
    const QImage image = load(file);
    return {image.width() / images, image.height()};
}

QIcon Pictures::programIcon() {
    return QIcon(QPixmap::fromImage(load(QStringLiteral("organ.png"))));
}
