#pragma once

#include <QString>

class QWidget;

// The program's two modal boxes, both with one OK button, the program's title as caption and
// the program's icon.
namespace MessageBoxes {

// A message for the user, such as the missing MIDI device at start-up (before any window).
void message(QWidget* parent, const QString& text);
// The error that ended a click's handler: the message followed by a period, with an error icon.
void error(QWidget* parent, const QString& message);

} // namespace MessageBoxes
