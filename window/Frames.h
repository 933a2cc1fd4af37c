#pragma once

#include <QColor>
#include <QWidget>

// A frame drawn as two offset one-pixel rectangles, one light and one dark, so that it looks
// engraved into the window (lowered) or standing out of it (raised). Only its lines are painted;
// whatever lies beneath shows through, and clicks pass through to the window.
class Bevel : public QWidget {
    Q_OBJECT

public:
    enum Style { Lowered, Raised };
    Bevel(Style style, QWidget* parent);
    Style style() const { return style_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Style style_;
};

// A coloured panel with a raised bevel 2 pixels wide. It shows no text and takes no focus.
class Panel : public QWidget {
    Q_OBJECT

public:
    Panel(QColor colour, QWidget* parent);
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor colour_;
};
