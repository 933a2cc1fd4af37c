#pragma once

#include "exercise/Control.h"
#include "exercise/Exercise.h"

// What a click on a control, or the choice of a menu item, starts in the exercise: the window's
// handlers, by their designer names. The window binds each control to its row; the scenario
// driver runs the same rows.
struct Handler {
    Control control;
    const char* name;
    void (*run)(Exercise&);
};

inline constexpr Handler handlers[] = {
    {Control::BitBtn1, "BitBtn1Click", [](Exercise& e) { e.BitBtn1Click(); }},
    {Control::BitBtn3, "BitBtn3Click", [](Exercise& e) { e.BitBtn3Click(); }},
    {Control::BitBtn4, "BitBtn4Click", [](Exercise& e) { e.BitBtn4Click(); }},
    {Control::BitBtn5, "BitBtn5Click", [](Exercise& e) { e.BitBtn5Click(); }},
    // Each answer handler passes the button's own number, not the degree on its caption.
    {Control::Button1, "Button1Click", [](Exercise& e) { e.jugement(1); }},
    {Control::Button2, "Button2Click", [](Exercise& e) { e.jugement(2); }},
    {Control::Button3, "Button3Click", [](Exercise& e) { e.jugement(3); }},
    {Control::Button4, "Button4Click", [](Exercise& e) { e.jugement(4); }},
    {Control::Button5, "Button5Click", [](Exercise& e) { e.jugement(5); }},
    {Control::Button6, "Button6Click", [](Exercise& e) { e.jugement(6); }},
    {Control::Button7, "Button7Click", [](Exercise& e) { e.jugement(7); }},
    {Control::Button8, "Button8Click", [](Exercise& e) { e.jugement(8); }},
    {Control::Button9, "Button9Click", [](Exercise& e) { e.jugement(9); }},
    {Control::Button10, "Button10Click", [](Exercise& e) { e.jugement(10); }},
    {Control::fondamentaux, "fondamentauxClick", [](Exercise& e) { e.fondamentauxClick(); }},
    {Control::avecrenversements, "avecrenversementsClick",
     [](Exercise& e) { e.avecrenversementsClick(); }},
    {Control::Barmezro1, "Barmezro1Click", [](Exercise& e) { e.Barmezro1Click(); }},
};

// The row of that control; null for a control that starts nothing in the exercise (BitBtn2,
// the item "bid", "Choix du timbre"; Button25 only opens the window's menu).
inline const Handler* handlerOf(Control control) {
    for (const Handler& handler : handlers)
        if (handler.control == control)
            return &handler;
    return nullptr;
}

// What a key starts on a control that no click reaches, while the window offers that key
// (ControlKeys): the answer label's plays the two cadences it names, in a drill that teaches by
// contrast.
inline constexpr Handler keyHandlers[] = {
    {Control::Label9, "contraste", [](Exercise& e) { e.contraste(); }},
};
