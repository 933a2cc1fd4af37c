#include "window/PushButton.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr int frameWidth = 2;
}

bool PushButton::showsFocusFrame() const {
    // The style's own sign of keyboard focus follows the same attribute.
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void PushButton::keyPressEvent(QKeyEvent* event) {
    // A push button outside a dialog leaves Enter to the dialog's default button; this window
    // has none, so Enter means this button.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && plain) {
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void PushButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!showsFocusFrame())
        return;
    QPainter p(this);
    QPen pen(palette().color(QPalette::Highlight), frameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the line: half its width inside the button's edge.
    const qreal inset = frameWidth / 2.0;
    p.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}
