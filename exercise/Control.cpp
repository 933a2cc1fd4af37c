/*
 * Converts controls to and from their names and answer numbers by position alone: the
 * enumeration's values index the table of names, and the ten answer buttons are reckoned from
 * Button1.
 */
#include "exercise/Control.h"

#include <QtGlobal>

#include <array>
#include <iterator>

namespace {

// In the order of the enumeration.
constexpr const char* names[] = {
    "Form1",
    "Bevel1",
    "Bevel2",
    "Bevel3",
    "Panel2",
    "Panel3",
    "Label1",
    "Label2",
    "Label3",
    "Label4",
    "Label5",
    "Label6",
    "Label7",
    "Label8",
    "Label9",
    "Label10",
    "Label11",
    "Label12",
    "Label13",
    "BitBtn1",
    "BitBtn2",
    "BitBtn3",
    "BitBtn4",
    "BitBtn5",
    "Button1",
    "Button2",
    "Button3",
    "Button4",
    "Button5",
    "Button6",
    "Button7",
    "Button8",
    "Button9",
    "Button10",
    "Button25",
    "PopupMenu1",
    "fondamentaux",
    "avecrenversements",
    "bid",
    "Barmezro1",
    "Choixdutimbre1",
};
// Catches a missing or extra name, not two names swapped: the order has to be kept by hand.
static_assert(std::size(names) == static_cast<std::size_t>(Control::Choixdutimbre1) + 1,
              "one name for each control");

} // namespace

QString name(Control control) {
    return QString::fromLatin1(names[static_cast<std::size_t>(control)]);
}

std::optional<Control> controlNamed(const QString& wanted) {
    for (std::size_t k = 0; k < std::size(names); ++k)
        if (wanted == QLatin1String(names[k]))
            return static_cast<Control>(k);
    return std::nullopt;
}

Control answerButton(int answer) {
    Q_ASSERT(answer >= 1 && answer <= 10);
    // Needs Button1 to Button10 to stay consecutive in the enumeration: answer 10 is Button1 plus
    // 9, Button10.
    return static_cast<Control>(static_cast<int>(Control::Button1) + answer - 1);
}

std::optional<int> answerOf(Control control) {
    const int offset = static_cast<int>(control) - static_cast<int>(Control::Button1);
    // BitBtn5, just before Button1, gives -1, and Button25, just after Button10, gives 10: neither
    // is an answer.
    if (offset < 0 || offset >= 10)
        return std::nullopt;
    return offset + 1;
}
