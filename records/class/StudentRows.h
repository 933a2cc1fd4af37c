#pragma once

#include "host/BackgroundThread.h"
#include "records/log/SeriesSummary.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

class ClassConnection;

// A question as the class server keeps it, as far as the progression counts and reviews it.
struct StudentQuestionRow {
    QString uuid;
    qint64 askedAtMs = 0;
    int expected = 0;     // the button of the right answer, 1 to 10
    QString wrongAnswers; // "3,7"
    QString outcome;      // "right", "abandoned" or "open"
    int mode = 1;
    // The drill of its series, as the series' row names it; empty when it names none or is not
    // on the server yet (a series goes once ended): the exercise as it always was, in its mode.
    QString drill{};
    // The series it was asked in, so that an assignment counts a series' right first answers.
    QString seriesUuid{};
    int tonic = 0; // MIDI note of the home key's tonic
    bool major = true;
};

// The connection's role's own series (ended) and questions on the class server: those of every
// machine the student played on. Row-level security shows a student their own rows only.
struct StudentRows {
    // Each under its identifier, its end in UTC, with its drill (none on a server of a schema
    // before ClassSchema::drillsVersion); one none of whose questions is on the server was sent
    // from a results log, and is marked as read from one.
    QList<SeriesSummary> series;
    QList<StudentQuestionRow> questions;
    // Rows set aside as unreadable: a moment, a count or a grade outside what the program
    // writes.
    qint64 setAside = 0;

    // Throws ServerFailure.
    static StudentRows read(ClassConnection& connection);

    // Leaves out the rows that the history file at `path` holds (by their identifiers): those
    // of this machine. A file that does not exist holds none. Throws Error when it cannot be
    // read.
    void leaveOutHistory(const QString& path);
};

// Reads the student's own rows that the history file at `historyPath` does not hold, on a
// thread of its own, so that the window's thread never waits for the server nor sorts its
// rows: a server that does not answer within `longestConnect` is given up, and one that
// answers reads its rows within `longestRead`. `done` runs on the reading thread once the
// rows are read or given up; it must not wait for the window's thread.
//
// Made and destroyed on the window's thread, which reads the outcome once told; the reading
// thread runs `done` alone.
class StudentRowsReading {
public:
    StudentRowsReading(const QByteArray& connection, const QString& historyPath,
                       std::function<void()> done,
                       std::chrono::milliseconds longestConnect = std::chrono::seconds(3),
                       std::chrono::milliseconds longestRead = std::chrono::seconds(30));
    // Stops at once, a wait for the server included.
    ~StudentRowsReading();
    StudentRowsReading(const StudentRowsReading&) = delete;
    StudentRowsReading& operator=(const StudentRowsReading&) = delete;

    // Whether the rows are read or given up.
    bool finished() const;
    // Once done: the rows read, handed over once; none when they could not be.
    std::optional<StudentRows> take();
    // Once done: why the rows could not be read, in French; empty when they were.
    QString failure() const;
    // Once done: whether the server turned the connection away (a refused password, an unknown
    // role…), rather than did not answer.
    bool denied() const;
    // Once done: whether the server answered but TLS could not be set up with it.
    bool encryptionFailed() const;

private:
    void run(BackgroundThread& thread, const QByteArray& connection, const QString& historyPath,
             const std::function<void()>& done, std::chrono::milliseconds longestConnect,
             std::chrono::milliseconds longestRead);

    mutable std::mutex mutex_;
    bool finished_ = false;
    std::optional<StudentRows> rows_;
    QString failure_;
    bool denied_ = false;
    bool encryptionFailed_ = false;
    std::optional<BackgroundThread> thread_;
};
