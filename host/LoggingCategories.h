#pragma once

#include <QLoggingCategory>

// One category per subsystem, all off by default: QT_LOGGING_RULES="orbelune.*=true" shows them.
// They receive what the libraries underneath would otherwise print or what the program drops
// silently (FluidSynth's and ALSA's messages, why an output did not open).
Q_DECLARE_LOGGING_CATEGORY(lcMidi)        // orbelune.midi: the MIDI port and the external ports
Q_DECLARE_LOGGING_CATEGORY(lcAudio)       // orbelune.audio: the synthesizer and the audio stream
Q_DECLARE_LOGGING_CATEGORY(lcExercise)    // orbelune.exercise: questions asked, answers shown
Q_DECLARE_LOGGING_CATEGORY(lcLog)         // orbelune.log: the results log
Q_DECLARE_LOGGING_CATEGORY(lcSession)     // orbelune.session: one program per session and display
Q_DECLARE_LOGGING_CATEGORY(lcProgression) // orbelune.progression: what its readings brought
