#include "window/ControlKeys.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QStringList>

namespace {

struct KeyBinding {
    Qt::Key key;
    Control control;
};

// In the order the keys are named. C is the answer label's, while the window offers it: it
// plays the two cadences the label names.
constexpr KeyBinding bindings[] = {
    {Qt::Key_1, Control::Button1}, {Qt::Key_2, Control::Button2},
    {Qt::Key_3, Control::Button3}, {Qt::Key_4, Control::Button4},
    {Qt::Key_5, Control::Button5}, {Qt::Key_6, Control::Button6},
    {Qt::Key_7, Control::Button7}, {Qt::Key_8, Control::Button8},
    {Qt::Key_9, Control::Button9}, {Qt::Key_0, Control::Button10},
    {Qt::Key_N, Control::BitBtn1}, {Qt::Key_Question, Control::BitBtn1},
    {Qt::Key_R, Control::BitBtn4}, {Qt::Key_A, Control::BitBtn3},
    {Qt::Key_C, Control::Label9},
};

// The main row's digit keys by where they lie rather than by what they write: on a French
// (AZERTY) keyboard they write & é " ' ( - è _ ç à unless Shift is held, and a student who
// presses the key marked 1 means Button1. X11 and Wayland both give the XKB key code, the
// evdev code plus 8: 10 for the key marked 1, up to 19 for the key marked 0.
constexpr quint32 firstDigitRowCode = 10;

constexpr Qt::KeyboardModifiers allowed = Qt::ShiftModifier | Qt::KeypadModifier;

} // namespace

std::optional<Control> ControlKeys::pressedBy(const QKeyEvent& key) {
    if (key.modifiers() & ~allowed)
        return std::nullopt;
    for (const KeyBinding& binding : bindings)
        if (key.key() == binding.key)
            return binding.control;
    const quint32 code = key.nativeScanCode();
    if (!(key.modifiers() & Qt::KeypadModifier) && code >= firstDigitRowCode &&
        code < firstDigitRowCode + 10)
        return answerButton(static_cast<int>(code - firstDigitRowCode) + 1);
    return std::nullopt;
}

QString ControlKeys::names(Control control) {
    QStringList keys;
    for (const KeyBinding& binding : bindings)
        if (binding.control == control)
            keys << QKeySequence(binding.key).toString();
    return keys.join(QStringLiteral(" ou "));
}
