/*
 * Turns each window call into one line of text. Calls that change a control or close the window
 * store the new state before recording, so a listener that queries the window sees it updated.
 * Clearing the lines leaves that state alone.
 */
#include "fakes/RecordingWindow.h"

namespace {
// Quotes and line breaks inside the text are not escaped.
QString quoted(const QString& text) { return u'"' + text + u'"'; }
} // namespace

void RecordingWindow::setText(Control label, const QString& text) {
    texts_[label] = text;
    record(QStringLiteral("text ") + name(label) + u' ' + quoted(text));
}

void RecordingWindow::setVisible(Control control, bool shown) {
    shown_[control] = shown;
    record((shown ? QStringLiteral("show ") : QStringLiteral("hide ")) + name(control));
}

void RecordingWindow::setEnabled(Control control, bool enabled) {
    enabled_[control] = enabled;
    record((enabled ? QStringLiteral("enable ") : QStringLiteral("disable ")) + name(control));
}

void RecordingWindow::offerKey(Control control, bool offered) {
    offered_[control] = offered;
    record((offered ? QStringLiteral("offer key ") : QStringLiteral("withdraw key ")) +
           name(control));
}

void RecordingWindow::setSize(int width, int height) {
    record(QStringLiteral("size %1 %2").arg(width).arg(height));
}

void RecordingWindow::close() {
    closed_ = true;
    record(QStringLiteral("close"));
}

void RecordingWindow::processMessages() { record(QStringLiteral("pump")); }

void RecordingWindow::showMessage(const QString& text) {
    record(QStringLiteral("box ") + quoted(text));
}

// An unknown name stops a debug build at the assertion; where assertions are compiled out, it
// stands for Form1.
Control RecordingWindow::named(const QString& control) {
    const std::optional<Control> found = controlNamed(control);
    Q_ASSERT_X(found, "RecordingWindow", qPrintable(control));
    return found.value_or(Control::Form1);
}

// The line is kept before the listener runs, so events() already ends with it.
void RecordingWindow::record(const QString& line) {
    events_.push_back(line);
    if (listener_)
        listener_(line);
}
