#pragma once

#include "History.h"
#include "HistoryRecords.h"

#include <QDateTime>

#include <optional>

// Follows the exercise as it runs and has the history write its rows: a question's row as the
// question is settled, the series' row as the series ends. The times come from the caller, so
// it runs without a window and without a clock. Every call returns at once; it never throws.
class HistoryRecorder {
public:
    explicit HistoryRecorder(History& history);

    // A new series begins: at start-up, on a reset, on a change of mode. A series not ended
    // before keeps what was written of it, a row without an end, its open question as open.
    void seriesStarted(const QDateTime& at);
    // A question is asked; `expected` is the button of its right answer, 1 to 10. A question
    // still open is written as open first.
    void questionAsked(const QDateTime& at, int mode, int tonic, bool major, int expected);
    // The open question was heard again; ignored when none is open.
    void replayed();
    // A wrong button (1 to 10) on the open question; ignored when none is open.
    void wrongAnswer(int button);
    // The open question was answered right, or given up (right false); its row is written.
    // Ignored when none is open.
    void questionSettled(bool right, int reflectionSeconds);
    // The series ends; its row is written only when it had a question. A question still open
    // is written with the outcome "open".
    void seriesEnded(const QDateTime& at, const SeriesTotals& figures);

private:
    History::SeriesKey series(const QDateTime& startedAt);
    void writeOpenQuestion();

    History& history_;
    std::optional<History::SeriesKey> series_;
    std::optional<QuestionRecord> open_;
};
