#pragma once

#include <QString>

// One line for the user on standard error, in French like every text of the program, for what
// a terminal user should know but that must not stop the exercise with a box (the sound lost
// and back, an option that cannot be followed).
void tellUser(const QString& line);
