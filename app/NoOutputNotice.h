#pragma once

#include <QString>
#include <QStringList>

// The line for standard error when no MIDI output opened. The box says only that no MIDI
// instrument was found; this line says why, from each output's failure ("FluidSynth : aucun
// serveur audio ne répond (...)"), or that there was nothing to try, and what to do about it.
QString noOutputNotice(const QStringList& failures);
