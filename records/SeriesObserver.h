#pragma once

#include "records/SeriesFigures.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

// Whoever keeps a record of the series beside the results log (the progression history) is
// told what happens in them, as it happens. Each call returns at once and never throws: a
// record that cannot be kept must not disturb the exercise.
class SeriesObserver {
public:
    virtual ~SeriesObserver() = default;
    // A series begins: at start-up, on a reset, on a change of mode. `series` names it for
    // good, wherever it is kept: a journal recovered after a crash names the history's row.
    // `drill` is the name of the drill it is played in, as its end's figures name it;
    // `definition` the drill file's text of a drill not installed with the program (empty for an
    // installed one), so that its questions can be heard again as they were asked.
    virtual void seriesStarted(const QDateTime& at, const QUuid& series, const QString& drill,
                               const QByteArray& definition) = 0;
    // A question is asked; `reponse` is its answer number, 1 to 10.
    virtual void questionAsked(const QDateTime& at, int mode, int tonique, bool majeur,
                               int reponse) = 0;
    // The open question is heard again.
    virtual void replayed() = 0;
    // A wrong answer (1 to 10) to the open question.
    virtual void wrongAnswer(int answer) = 0;
    // The open question is answered right, or abandoned (right false), after that many seconds
    // of reflection.
    virtual void questionSettled(bool right, int reflectionSeconds) = 0;
    // The series ends, with these figures (it had at least one question).
    virtual void seriesEnded(const QDateTime& at, const SeriesFigures& figures) = 0;
};
