#include "host/LoggingCategories.h"

// Critical is the threshold: nothing of the program's is critical, so the categories say
// nothing until a rule turns them on.
Q_LOGGING_CATEGORY(lcMidi, "orbelune.midi", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcAudio, "orbelune.audio", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcExercise, "orbelune.exercise", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcLog, "orbelune.log", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcSession, "orbelune.session", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcProgression, "orbelune.progression", QtCriticalMsg)
