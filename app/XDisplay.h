#pragma once

#include <QString>

// The X display that the toolkit is about to open, when it does not answer: the display's name
// (DISPLAY); empty when it answers, or when the toolkit will open another platform (Wayland, or
// one named in QT_QPA_PLATFORM). Asked before the application object is made: the toolkit
// itself would abort on such a display, with an English message.
QString unansweringXDisplay();
