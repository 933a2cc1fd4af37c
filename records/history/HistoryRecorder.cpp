/*
 * Gathers the events of a running exercise into question records and hands them to the history. A
 * question stays in memory from its asking until it is settled, or until the next question or the
 * series' start or end has it written as open. The current series' key is kept beside it, and made
 * on demand when none was begun.
 */
#include "records/history/HistoryRecorder.h"

#include "records/RowLimits.h"

HistoryRecorder::HistoryRecorder(History& history) : history_(history) {}

History::SeriesKey HistoryRecorder::series(const QDateTime& startedAt) {
    if (!series_)
        series_ = history_.beginSeries(startedAt, QUuid::createUuid());
    return *series_;
}

void HistoryRecorder::writeOpenQuestion() {
    if (!open_)
        return;
    open_->outcome = Outcome::Open;
    history_.addQuestion(series(open_->askedAt), *open_);
    open_.reset();
}

void HistoryRecorder::seriesStarted(const QDateTime& at, const QUuid& series, const QString& drill,
                                    const QByteArray& definition) {
    // Must come before the key is replaced, or the old series' last question would be filed under
    // the new one.
    writeOpenQuestion();
    series_ = history_.beginSeries(at, series, drill, definition);
}

void HistoryRecorder::questionAsked(const QDateTime& at, int mode, int tonic, bool major,
                                    int expected) {
    writeOpenQuestion();
    QuestionRecord question;
    question.askedAt = at;
    question.mode = mode;
    question.tonic = tonic;
    question.major = major;
    question.expected = expected;
    open_ = question;
}

void HistoryRecorder::replayed() {
    if (open_)
        ++open_->replays;
}

void HistoryRecorder::wrongAnswer(int button) {
    // Repeated clicks on one button are all kept, up to the limit; whatever lies outside 1 to 10
    // is dropped.
    if (open_ && button >= 1 && button <= 10 &&
        open_->wrongAnswers.size() < RowLimits::wrongAnswers)
        open_->wrongAnswers.append(button);
}

void HistoryRecorder::questionSettled(bool right, int reflectionSeconds) {
    if (!open_)
        return;
    open_->outcome = right ? Outcome::Right : Outcome::Abandoned;
    open_->reflectionSeconds = reflectionSeconds;
    history_.addQuestion(series(open_->askedAt), *open_);
    open_.reset();
}

void HistoryRecorder::seriesEnded(const QDateTime& at, const SeriesFigures& figures) {
    writeOpenQuestion();
    // The key is cleared only after this, so a question asked later without seriesStarted() begins
    // a series of its own.
    history_.endSeries(series(at), at, figures);
    series_.reset();
}
