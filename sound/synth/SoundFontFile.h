#pragma once

#include <QString>

// A SoundFont named by the user, checked before anything plays it: why it cannot be used, in
// French, or an empty text when it can (it exists, can be read, and is a SoundFont).
QString soundFontProblem(const QString& file);
