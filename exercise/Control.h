#pragma once

#include <QString>

#include <optional>

// The components of the main window, by their designer names: the controls that the exercise
// writes, shows and hides, those whose clicks start its operations, the menu's items, and the
// frames and panels, which only the window itself uses.
enum class Control {
    Form1,
    Bevel1,
    Bevel2,
    Bevel3,
    Panel2,
    Panel3,
    Label1,
    Label2,
    Label3,
    Label4,
    Label5,
    Label6,
    Label7,
    Label8,
    Label9,
    Label10,
    Label11,
    Label12,
    Label13,
    BitBtn1,
    BitBtn2,
    BitBtn3,
    BitBtn4,
    BitBtn5,
    Button1,
    Button2,
    Button3,
    Button4,
    Button5,
    Button6,
    Button7,
    Button8,
    Button9,
    Button10,
    Button25,
    PopupMenu1,
    fondamentaux,
    avecrenversements,
    bid,
    Barmezro1,
    Choixdutimbre1,
};

// The designer name: the component's object name, and the word the scenario driver reads.
QString name(Control control);
// The component of that designer name, if there is one.
std::optional<Control> controlNamed(const QString& name);

// The degree button of an answer number, 1 to 10, and the answer a degree button stands for:
// its own number, not the degree on its caption.
Control answerButton(int answer);
std::optional<int> answerOf(Control control);
