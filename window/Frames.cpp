/*
 * Paints two decorations in a shared white and grey: a hollow outline, and a filled box whose edge
 * is drawn ring by ring.
 */
#include "window/Frames.h"

#include <QPainter>

namespace {
const QColor highlight(255, 255, 255);
const QColor shadow(128, 128, 128);
constexpr int panelBevelWidth = 2;
} // namespace

Bevel::Bevel(Style style, QWidget* parent) : QWidget(parent), style_(style) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Bevel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    // The second rectangle, one pixel up and to the left, is drawn over the first.
    p.setPen(style_ == Lowered ? highlight : shadow);
    // A one-pixel outline covers one pixel more than the size given: from 1, w - 2 reaches the
    // last column, w - 1.
    p.drawRect(1, 1, w - 2, h - 2);
    p.setPen(style_ == Lowered ? shadow : highlight);
    p.drawRect(0, 0, w - 2, h - 2);
}

Panel::Panel(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setFocusPolicy(Qt::NoFocus);
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    for (int k = 0; k < panelBevelWidth; ++k) {
        p.setPen(highlight);
        p.drawLine(r.left(), r.bottom(), r.left(), r.top());
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        // Drawn second, grey takes the two corner pixels that both colours share.
        p.setPen(shadow);
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
        r.adjust(1, 1, -1, -1);
    }
    // Two rings in, a 366 x 84 panel has 362 x 80 left to fill.
    p.fillRect(r, colour_);
}
