#include "window/BringToFront.h"

#include <QApplication>
#include <QWidget>

namespace {

void raise(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

} // namespace

void bringToFront() {
    // The box comes last, so that it stays above the window it belongs to and keeps the focus.
    QWidget* const box = QApplication::activeModalWidget();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && window != box && (type == Qt::Window || type == Qt::Dialog))
            raise(window);
    }
    if (box)
        raise(box);
}
