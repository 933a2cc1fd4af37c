#pragma once

#include <QString>

// A SoundFont named by the user or found on the system, checked before the window opens: why it
// cannot be used, in French, or an empty text when it can (it exists, can be read, and is a
// SoundFont whose structure holds, its piano included). Quick whatever the file: it reads the
// chunks' headers and the descriptions, never the samples. Any thread; the program asks it on
// the window's thread before the window opens.
QString soundFontProblem(const QString& file);
