#pragma once

#include "records/SeriesFigures.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// How a question ended: answered right, given up, or still open when its series ended.
enum class Outcome { Right, Abandoned, Open };

// One question as the history keeps it.
struct QuestionRecord {
    QDateTime askedAt;
    int mode = 1;
    int tonic = 0; // MIDI note of the home key's tonic
    bool major = true;
    int expected = 0;        // the button of the right answer, 1 to 10
    QList<int> wrongAnswers; // the wrong buttons in the order clicked
    Outcome outcome = Outcome::Open;
    std::optional<int> reflectionSeconds; // none while the question is open
    int replays = 0;
};

// A series whose program died before its end, as its journal kept it.
struct InterruptedSeries {
    QDateTime startedAt;
    QDateTime endedAt; // the last change the journal kept
    SeriesFigures figures;
    std::optional<QuestionRecord> open; // the question open when the program died
    QUuid uuid{};                       // the series' UUID; null in the journals of former versions
};

namespace HistoryText {

// "2024-12-14T09:05:07+01:00": the time to the second with its offset from UTC, which stays
// written out ("+00:00") in universal time too, so every stored time reads the same way.
QString time(const QDateTime& at);

// "right", "abandoned" or "open".
QString outcome(Outcome outcome);

// "3,7": the buttons in order, comma-separated; "" for none.
QString buttons(const QList<int>& buttons);

} // namespace HistoryText
