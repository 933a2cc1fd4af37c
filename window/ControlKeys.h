#pragma once

#include "exercise/Control.h"

#include <QString>

#include <optional>

class QKeyEvent;

// The keys that press the window's buttons, each as a click on its button would: the digits
// answer (1 to 5 the upper row, 6 to 9 and 0 the lower row), on the main row and on the keypad;
// N or ? asks a new question, R plays the cadence again, A abandons; C, in a drill that teaches
// by contrast, plays the cadence of the key first answered and then the right one, as the answer
// label names them (a label: the window runs its key's handler only while it offers that key).
namespace ControlKeys {

// The button (or the answer label) that this key presses, if any. Shift is allowed, since a layout
// may need it for a digit or for the question mark; Ctrl, Alt and Meta make it some other command.
std::optional<Control> pressedBy(const QKeyEvent& key);
// The keys of that control as the user reads them ("1", "N ou ?"); empty for a control that no
// key presses.
QString names(Control control);

} // namespace ControlKeys
