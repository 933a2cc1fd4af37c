#pragma once

#include <QString>

#include <functional>

// One line for the user on standard error, in French like every text of the program, for what
// a terminal user should know but that must not stop the exercise with a box (the sound lost
// and back, an option that cannot be followed).
void tellUser(const QString& line);

// Where every line goes besides standard error, for a user who sees no terminal (the desktop's
// notifications); empty: standard error alone. Set on any thread; the listener is called on
// the thread that tells, for the lines told from then on.
void tellDesktopToo(std::function<void(const QString& line)> listener);
