#pragma once

#include "HistoryRecorder.h"
#include "SeriesObserver.h"

// The progression history kept as the exercise runs: what the exercise tells of its series,
// handed to the recorder of the history.
class ExerciseHistory : public SeriesObserver {
public:
    explicit ExerciseHistory(History& history) : recorder_(history) {}

    void seriesStarted(const QDateTime& at) override { recorder_.seriesStarted(at); }
    void questionAsked(const QDateTime& at, int mode, int tonique, bool majeur,
                       int reponse) override {
        recorder_.questionAsked(at, mode, tonique, majeur, reponse);
    }
    void replayed() override { recorder_.replayed(); }
    void wrongAnswer(int answer) override { recorder_.wrongAnswer(answer); }
    void questionSettled(bool right, int reflectionSeconds) override {
        recorder_.questionSettled(right, reflectionSeconds);
    }
    void seriesEnded(const QDateTime& at, const SeriesFigures& figures) override;

private:
    HistoryRecorder recorder_;
};
