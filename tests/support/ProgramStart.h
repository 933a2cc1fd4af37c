#pragma once

#include "tools/harness/ProgramOnDisplay.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// The real program started as the end-to-end tests start it: with these arguments, its main
// window found (a no-instrument box on the way is answered with Return) and given half a second
// to settle after it is mapped, so that the first click reaches its controls. The test fails
// there, fatally and with what the program wrote on standard error, when the program does not
// start or no main window comes: call it inside ASSERT_NO_FATAL_FAILURE.
void startOnDisplay(ProgramOnDisplay& program, QString& window, const QStringList& arguments = {});

// The first question the program says it asks (QT_LOGGING_RULES="orbelune.exercise.debug=true"),
// waiting up to 30 s; none when it asks none by then.
std::optional<AskedQuestion> firstQuestion(const ProgramOnDisplay& program);

// Leaves the program, when it starts, without any sound output: no audio server answers it, and
// its ALSA, configured by an empty file kept in `folder`, has no device. False when that file
// cannot be written.
bool withoutSound(ProgramOnDisplay& program, const QTemporaryDir& folder);
