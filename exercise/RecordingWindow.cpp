/*
 * Each window operation becomes one line of text and goes through record, which appends it to the
 * events and then calls the listener. setText, setVisible and close update the remembered state
 * first, so a listener that queries the window already sees the new value.
 */
#include "RecordingWindow.h"

namespace {
QString quoted(const QString& text) { return u'"' + text + u'"'; }
} // namespace

void RecordingWindow::setText(const QString& control, const QString& text) {
    texts_[control] = text;
    record(QStringLiteral("text ") + control + u' ' + quoted(text));
}

void RecordingWindow::setVisible(const QString& control, bool shown) {
    shown_[control] = shown;
    record((shown ? QStringLiteral("show ") : QStringLiteral("hide ")) + control);
}

void RecordingWindow::enable(const QString& control) {
    record(QStringLiteral("enable ") + control);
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

void RecordingWindow::record(const QString& line) {
    events_.push_back(line);
    // With no listener set, calling the empty std::function would throw.
    if (listener_)
        listener_(line);
}
