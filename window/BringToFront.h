#pragma once

// Brings the program's windows in front of the desktop's other windows and gives them the focus,
// as a second start of the program asks: the main window, restored if it was minimised, and the
// box it shows above it, if any. Menus and tooltips are left as they are.
void bringToFront();
