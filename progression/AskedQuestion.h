#pragma once

#include "records/history/HistoryRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Which questions the review lists: those missed at the first answer (given up, or a wrong
// first answer: what the first answers' chart counts as missed), those given up, or all.
enum class QuestionFilter { MissedFirst, Abandoned, All };

// A question of the history as the review shows it.
struct AskedQuestion {
    qint64 askedAtMs = 0; // milliseconds since the epoch
    int mode = 1;
    int tonic = 0; // MIDI note of the home key's tonic, 40 to 54
    bool major = true;
    int expected = 0;        // the button of the right answer, 1 to 10
    QList<int> wrongAnswers; // the wrong buttons in the order clicked
    Outcome outcome = Outcome::Open;
    // The name of the drill its series was played in; empty when its row names none.
    QString drill{};
    // That drill's file as the history keeps it, for a drill not installed; empty for an
    // installed one, or a row written before drills were kept.
    QByteArray drillDefinition{};

    // The button answered first; none when given up or left open before any answer.
    std::optional<int> firstAnswer() const {
        if (!wrongAnswers.isEmpty())
            return wrongAnswers.front();
        if (outcome == Outcome::Right)
            return expected;
        return std::nullopt;
    }
};
