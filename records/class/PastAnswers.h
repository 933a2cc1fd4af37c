#pragma once

#include "host/BackgroundThread.h"
#include "records/FirstAnswer.h"
#include "records/class/StudentRows.h"
#include "records/history/LatestAnswers.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class History;

// The targeted drill's past on every machine the student plays on: this machine's latest
// questions and those of the others that the class server holds, in the order they were asked,
// each question once (by its identifier), the latest `count` of them, oldest first. A server's
// row that the program would not have written (an answer outside 1 to 10, a first answer that is
// no button) is left out, as a question left open without any answer is.
std::vector<FirstAnswer> pastOnEveryMachine(const std::vector<TimedAnswer>& here,
                                            const QList<StudentQuestionRow>& elsewhere, int count);

// Reads the targeted drill's past on threads of its own, so that the window's thread never
// waits for the history's disk nor for the server: the history's latest `count` questions, and
// with a class server's connection, the student's rows there that the history does not hold
// (StudentRowsReading), a server given up after 3 s without an answer or 10 s of reading. Made,
// polled and destroyed on one thread (the window's).
class PastAnswersReading {
public:
    PastAnswersReading(History& history, std::optional<QByteArray> connection, int count);
    // Stops at once, a wait for the server included.
    ~PastAnswersReading();
    PastAnswersReading(const PastAnswersReading&) = delete;
    PastAnswersReading& operator=(const PastAnswersReading&) = delete;

    // Whether both readings are done (or given up).
    bool finished() const;
    // Once finished: the past on every machine, or on this one when the server's rows could not
    // be read; empty when the history could not be read either.
    std::vector<FirstAnswer> take();
    // Once finished: why the history could not be read, in French; empty when it was.
    QString historyFailure() const;
    // Once finished: why the server's rows could not be read; empty when they were, or when
    // there is no server.
    QString serverFailure() const;

private:
    int count_;
    mutable std::mutex mutex_;
    bool historyRead_ = false;
    std::vector<TimedAnswer> here_;
    QString historyFailure_;
    std::unique_ptr<StudentRowsReading> server_;
    std::optional<BackgroundThread> thread_;
};
