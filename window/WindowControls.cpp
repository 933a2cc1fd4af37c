#include "WindowControls.h"

#include "MessageBoxes.h"
#include "Unit1d.h"

#include <QApplication>
#include <QLabel>

void WindowControls::setText(Control label, const QString& text) {
    QLabel* l = form_.label(label);
    l->setText(text);
    // Every label but the score panel's title sizes itself to its text.
    if (label != Control::Label11)
        l->adjustSize();
}

void WindowControls::setVisible(Control control, bool shown) {
    form_.widget(control)->setVisible(shown);
}

void WindowControls::enable(Control control) { form_.widget(control)->setEnabled(true); }

void WindowControls::setSize(int width, int height) { form_.setFixedSize(width, height); }

void WindowControls::close() { form_.closeAfterSeriesEnd(); }

void WindowControls::processMessages() { QApplication::processEvents(); }

void WindowControls::showMessage(const QString& text) { MessageBoxes::message(&form_, text); }
