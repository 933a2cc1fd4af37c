// Draws the window's pictures and the program's icon into PNG files, at their sizes and colour
// depths: 24-bit truecolour, or a palette of at most 256 or 16 colours. The files are kept in
// the repository; run this again only to change a picture:
//     draw-pictures window/pictures
// Each button picture keeps its transparent colour in its bottom-left pixel, and no other
// part of the drawing uses that exact colour.
#include <QColor>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVector>

#include <cmath>
#include <cstdio>

namespace {

// ---- PNG files -------------------------------------------------------------------------------

// Writes the picture with Qt's PNG writer, as 24-bit truecolour (paletteSize 0) or with a
// palette of at most paletteSize colours. Fully transparent pixels, in the icon only, become a
// palette entry with alpha 0.
bool writePng(const QString& path, const QImage& picture, int paletteSize) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QImage out;
    QVector<QRgb> palette;
    if (paletteSize == 0) {
        out = image.convertToFormat(QImage::Format_RGB888);
    } else {
        // The colours first, so that every pixel names an entry of the colour table.
        const auto colourAt = [&image](int x, int y) {
            const QRgb c = image.pixel(x, y);
            return qAlpha(c) == 0 ? QRgb(0) : c;
        };
        QHash<QRgb, int> index;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!index.contains(colourAt(x, y))) {
                    index.insert(colourAt(x, y), static_cast<int>(palette.size()));
                    palette.append(colourAt(x, y));
                }
        if (palette.size() > paletteSize) {
            std::fprintf(stderr, "%s: %lld colours, more than %d\n", qPrintable(path),
                         static_cast<long long>(palette.size()), paletteSize);
            return false;
        }
        out = QImage(image.size(), QImage::Format_Indexed8);
        out.setColorTable(palette);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                out.setPixel(x, y, static_cast<uint>(index.value(colourAt(x, y))));
    }
    if (!out.save(path, "PNG")) {
        std::fprintf(stderr, "%s: cannot write\n", qPrintable(path));
        return false;
    }
    std::printf(
        "%s: %dx%d, %s\n", qPrintable(path), image.width(), image.height(),
        paletteSize == 0
            ? "24-bit"
            : qPrintable(QStringLiteral("%1 of %2 colours").arg(palette.size()).arg(paletteSize)));
    return true;
}

// ---- drawing helpers -------------------------------------------------------------------------

QImage canvas(int width, int height, QColor fill) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

// Brings a smoothed drawing within a palette: every channel is cut to a multiple of step,
// except in pixels of the colour kept as it is (the transparent colour).
void reduceColours(QImage& image, int step, QColor kept) {
    const QRgb keep = kept.rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (c == keep)
                continue;
            const auto cut = [step](int v) { return v - v % step; };
            image.setPixel(x, y, qRgb(cut(qRed(c)), cut(qGreen(c)), cut(qBlue(c))));
        }
}

// One-pixel edge lines: top and left in one colour, bottom and right in another. The left line
// runs to the bottom-left corner, which so carries the transparent colour.
void edges(QImage& image, QColor topLeft, QColor bottomRight) {
    const int w = image.width(), h = image.height();
    for (int x = 0; x < w; ++x) {
        image.setPixelColor(x, 0, topLeft);
        image.setPixelColor(x, h - 1, bottomRight);
    }
    for (int y = 0; y < h; ++y) {
        image.setPixelColor(w - 1, y, bottomRight);
        image.setPixelColor(0, y, topLeft);
    }
}

// The question mark's hook and stem, in a box of the given size at the given place.
QPainterPath questionMark(QPointF at, double size) {
    QPainterPath path;
    const double r = size * 0.24;
    const QPointF centre = at + QPointF(size * 0.5, size * 0.3);
    const QRectF arc(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    path.arcMoveTo(arc, 165);
    path.arcTo(arc, 165, -240);
    path.quadTo(centre + QPointF(0, r * 1.0), centre + QPointF(0, r * 1.25));
    return path;
}

void strokeQuestionMark(QPainter& p, QPointF at, double size, double width, QColor colour,
                        QPointF offset) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(questionMark(at + offset, size));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const double dot = width * 0.62;
    p.drawEllipse(at + offset + QPointF(size * 0.5, size * 0.92), dot, dot);
}

// ---- the pictures ----------------------------------------------------------------------------

// New question: an orange-brown question mark in relief on a light-green square; blue top and
// left edges (transparent), dark-green bottom and right edges.
QImage newQuestion() {
    QImage image = canvas(64, 64, QColor(170, 230, 150));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF at(8, 5);
        strokeQuestionMark(p, at, 48, 9, QColor(255, 214, 150), QPointF(-1.5, -1.5));
        strokeQuestionMark(p, at, 48, 9, QColor(110, 55, 10), QPointF(1.5, 1.5));
        strokeQuestionMark(p, at, 48, 9, QColor(200, 105, 30), QPointF(0, 0));
    }
    edges(image, QColor(0, 0, 255), QColor(0, 100, 0));
    return image;
}

// Second question mark: red with a yellow rim on a pale-yellow square.
QImage secondQuestion() {
    QImage image = canvas(48, 48, QColor(255, 255, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF at(5, 3);
    strokeQuestionMark(p, at, 38, 10, QColor(255, 220, 0), QPointF(0, 0));
    strokeQuestionMark(p, at, 38, 6, QColor(220, 0, 0), QPointF(0, 0));
    return image;
}

// The letters S, T, O and P as strokes in a cell of the given width and height.
QPainterPath letter(char c, QRectF cell) {
    QPainterPath path;
    const double l = cell.left(), t = cell.top(), w = cell.width(), h = cell.height();
    switch (c) {
    case 'S':
        path.moveTo(l + w, t + h * 0.15);
        path.cubicTo(l + w * 0.7, t - h * 0.05, l, t, l + w * 0.05, t + h * 0.3);
        path.cubicTo(l + w * 0.1, t + h * 0.5, l + w, t + h * 0.45, l + w, t + h * 0.72);
        path.cubicTo(l + w, t + h * 1.05, l + w * 0.2, t + h * 1.05, l, t + h * 0.85);
        break;
    case 'T':
        path.moveTo(l, t);
        path.lineTo(l + w, t);
        path.moveTo(l + w / 2, t);
        path.lineTo(l + w / 2, t + h);
        break;
    case 'O':
        path.addEllipse(cell);
        break;
    case 'P':
        path.moveTo(l, t + h);
        path.lineTo(l, t);
        path.lineTo(l + w * 0.5, t);
        path.cubicTo(l + w * 1.15, t, l + w * 1.15, t + h * 0.55, l + w * 0.5, t + h * 0.55);
        path.lineTo(l, t + h * 0.55);
        break;
    }
    return path;
}

// Abandon: a red-orange disc bearing STOP in white capitals on a pale-yellow square; dark-red
// top and left edges (transparent), light-green bottom and right edges.
QImage stopSign() {
    QImage image = canvas(64, 61, QColor(255, 250, 190));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(150, 30, 0), 1.5));
        p.setBrush(QColor(240, 70, 20));
        p.drawEllipse(QPointF(32, 30.5), 27, 27);
        p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const double top = 24, height = 13, width = 8.5, step = 11.5;
        const char word[] = "STOP";
        for (int k = 0; k < 4; ++k)
            p.drawPath(letter(word[k], QRectF(10.5 + k * step, top, width, height)));
    }
    reduceColours(image, 4, QColor(128, 0, 0));
    edges(image, QColor(128, 0, 0), QColor(128, 255, 128));
    return image;
}

// Replay: a grey loudspeaker with a blue cone, seen from the side, on a light-grey square with
// a white rim (white is transparent).
QImage loudspeaker() {
    QImage image = canvas(64, 64, Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(212, 212, 212));
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 5, 5);
        // The magnet and its housing, then the cone opening to the right.
        p.setPen(QPen(QColor(70, 70, 70), 1.2));
        p.setBrush(QColor(140, 140, 140));
        p.drawRect(QRectF(10, 24, 12, 16));
        QPainterPath cone;
        cone.moveTo(22, 27);
        cone.lineTo(38, 12);
        cone.lineTo(38, 52);
        cone.lineTo(22, 37);
        cone.closeSubpath();
        QLinearGradient blue(22, 0, 38, 0);
        blue.setColorAt(0, QColor(20, 40, 150));
        blue.setColorAt(1, QColor(70, 120, 240));
        p.setBrush(blue);
        p.drawPath(cone);
        // The rim of the cone, seen edge on.
        p.setBrush(QColor(110, 110, 110));
        p.drawRoundedRect(QRectF(37, 10, 4, 44), 2, 2);
        // Sound waves.
        p.setPen(QPen(QColor(90, 90, 90), 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        for (int k = 0; k < 3; ++k) {
            const double r = 7 + 6 * k;
            p.drawArc(QRectF(40 - r, 32 - r, 2 * r, 2 * r), -40 * 16, 80 * 16);
        }
    }
    reduceColours(image, 4, Qt::white);
    return image;
}

// Close: two 18 x 18 images side by side on olive (transparent): a dark-red diagonal cross with
// light-red highlights, and the same cross as a white and grey outline for the disabled state.
// Drawn without smoothing, so that the picture keeps to 16 colours.
QImage crosses() {
    QImage image = canvas(36, 18, QColor(128, 128, 0));
    const auto inCross = [](int x, int y) {
        return std::abs(x - y) <= 2 || std::abs(x + y - 17) <= 2;
    };
    for (int y = 2; y < 16; ++y)
        for (int x = 2; x < 16; ++x) {
            if (!inCross(x, y))
                continue;
            // Highlights on the upper-left side of each bar, shadow below.
            const bool upperLeft = !inCross(x - 1, y - 1) || !inCross(x, y - 1);
            image.setPixelColor(x, y, upperLeft ? QColor(255, 128, 128) : QColor(128, 0, 0));
            // The disabled twin: the cross's outline, white above and grey below.
            const bool edge = !inCross(x - 1, y) || !inCross(x + 1, y) || !inCross(x, y - 1) ||
                              !inCross(x, y + 1) || y == 2 || y == 15 || x == 2 || x == 15;
            if (edge)
                image.setPixelColor(18 + x, y, upperLeft ? Qt::white : QColor(128, 128, 128));
        }
    return image;
}

// The program's icon: blue organ pipes standing above a piano keyboard.
QImage organ() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Pipes, tallest in the middle, each with a darker mouth.
    const int heights[] = {10, 13, 16, 19, 16, 13, 10};
    for (int k = 0; k < 7; ++k) {
        const int x = 2 + k * 4, bottom = 20, top = bottom - heights[k];
        p.fillRect(x, top, 3, bottom - top, QColor(40, 90, 220));
        p.fillRect(x, top, 1, bottom - top, QColor(140, 180, 255));
        p.fillRect(x + 2, top, 1, bottom - top, QColor(20, 40, 140));
        p.fillRect(x, bottom - 4, 3, 2, QColor(10, 20, 80));
    }
    // The keyboard: a wooden bar, white keys with black keys between them.
    p.fillRect(1, 20, 30, 2, QColor(120, 70, 30));
    p.fillRect(1, 22, 30, 9, Qt::white);
    p.setPen(QColor(60, 60, 60));
    p.drawRect(1, 22, 29, 8);
    for (int x = 5; x < 31; x += 4)
        p.drawLine(x, 22, x, 30);
    const int blacks[] = {4, 8, 16, 20, 24};
    for (const int x : blacks)
        p.fillRect(x - 1, 22, 3, 5, Qt::black);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-pictures FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const bool ok =
        writePng(folder.filePath(QStringLiteral("question.png")), newQuestion(), 0) &&
        writePng(folder.filePath(QStringLiteral("stop.png")), stopSign(), 256) &&
        writePng(folder.filePath(QStringLiteral("loudspeaker.png")), loudspeaker(), 256) &&
        writePng(folder.filePath(QStringLiteral("cross.png")), crosses(), 16) &&
        writePng(folder.filePath(QStringLiteral("question2.png")), secondQuestion(), 0) &&
        writePng(folder.filePath(QStringLiteral("organ.png")), organ(), 256);
    return ok ? 0 : 1;
}
