#pragma once

#include "records/FirstAnswer.h"

#include <QString>
#include <QtGlobal>

#include <vector>

class History;

// The first answers of the latest questions of the history, oldest first: `count` of them at
// most, those asked or given up (a question left open without any answer has none). Read in
// the calling thread once the writes queued so far are done. Throws Error with the reason, in
// French, when the history cannot be read; a program without a history has none.
std::vector<FirstAnswer> latestFirstAnswers(History& history, int count);

// A question's first answer with what tells it apart among the student's machines: its
// identifier and when it was asked (milliseconds since the epoch, UTC).
struct TimedAnswer {
    QString uuid;
    qint64 askedAtMs = 0;
    FirstAnswer answer;
};

// The same questions as latestFirstAnswers(), oldest first, each with its identifier and time.
std::vector<TimedAnswer> latestTimedAnswers(History& history, int count);
