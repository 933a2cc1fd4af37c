#include "window/WindowControls.h"

#include "window/AnswerAccessible.h"
#include "window/MessageBoxes.h"
#include "window/Unit1d.h"

#include <QApplication>
#include <QLabel>

void WindowControls::setText(Control label, const QString& text) {
    QLabel* l = form_.label(label);
    l->setText(text);
    // Every label but the score panel's title sizes itself to its text.
    if (label != Control::Label11)
        l->adjustSize();
    if (label == Control::Label9)
        form_.placeAnswer();
    // The answer appears when a question settles, away from the focus: a screen reader, which
    // follows the focus, is told of it as a notification's new text.
    if (label == Control::Label9 && !text.isEmpty())
        AnswerAccessible::announce(l);
}

void WindowControls::setVisible(Control control, bool shown) {
    form_.widget(control)->setVisible(shown);
}

void WindowControls::setEnabled(Control control, bool enabled) {
    form_.widget(control)->setEnabled(enabled);
}

void WindowControls::offerKey(Control control, bool offered) { form_.offerKey(control, offered); }

void WindowControls::setSize(int width, int height) { form_.setFixedSize(width, height); }

void WindowControls::close() { form_.closeAfterSeriesEnd(); }

void WindowControls::processMessages() { QApplication::processEvents(); }

void WindowControls::showMessage(const QString& text) { MessageBoxes::message(&form_, text); }
