#include "window/MessageBoxes.h"

#include "window/Pictures.h"

#include <QMessageBox>

namespace {
const QString title = QStringLiteral("Orbelune");

void show(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // The task bar shows each box by its own icon; the no-instrument box comes before the main
    // window, with no parent to take an icon from.
    box.setWindowIcon(Pictures::programIcon());
    box.exec();
}
} // namespace

void MessageBoxes::message(QWidget* parent, const QString& text) {
    show(parent, QMessageBox::NoIcon, text);
}

void MessageBoxes::error(QWidget* parent, const QString& message) {
    show(parent, QMessageBox::Critical, message + u'.');
}
