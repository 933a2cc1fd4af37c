#pragma once

#include "records/SeriesObserver.h"
#include "records/history/History.h"
#include "records/history/HistoryRecords.h"

#include <QDateTime>

#include <optional>

// Observes the exercise as it runs and has the history write its rows: a question's row as the
// question is settled, the series' row as the series ends. The times come from the caller, so
// it runs without a window and without a clock. Every call returns at once; it never throws.
// The window's thread.
class HistoryRecorder : public SeriesObserver {
public:
    explicit HistoryRecorder(History& history);

    // A new series begins: at start-up, on a reset, on a change of mode; its row will have
    // the UUID given. A series not ended before keeps what was written of it, a row without an
    // end, its open question as open.
    // Its row names its drill from its first question on, so that the questions of a series
    // still played are known by their drill too.
    void seriesStarted(const QDateTime& at, const QUuid& series, const QString& drill,
                       const QByteArray& definition) override;
    // The same, for an installed drill.
    void seriesStarted(const QDateTime& at, const QUuid& series, const QString& drill) {
        seriesStarted(at, series, drill, QByteArray());
    }
    // The same, the series named by a new UUID, in a drill its end's figures name.
    void seriesStarted(const QDateTime& at, const QUuid& series) {
        seriesStarted(at, series, QString());
    }
    void seriesStarted(const QDateTime& at) { seriesStarted(at, QUuid::createUuid()); }
    // A question is asked; `expected` is the button of its right answer, 1 to 10. A question
    // still open is written as open first.
    void questionAsked(const QDateTime& at, int mode, int tonic, bool major, int expected) override;
    // The open question was heard again; ignored when none is open.
    void replayed() override;
    // A wrong button (1 to 10) on the open question; ignored when none is open.
    void wrongAnswer(int button) override;
    // The open question was answered right, or given up (right false); its row is written.
    // Ignored when none is open.
    void questionSettled(bool right, int reflectionSeconds) override;
    // The series ends, with the figures of its line in the results log; its row is written
    // only when it had a question. A question still open is written with the outcome "open".
    void seriesEnded(const QDateTime& at, const SeriesFigures& figures) override;

private:
    History::SeriesKey series(const QDateTime& startedAt);
    void writeOpenQuestion();

    History& history_;
    std::optional<History::SeriesKey> series_;
    std::optional<QuestionRecord> open_;
};
