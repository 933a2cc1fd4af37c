#pragma once

#include "host/BackgroundThread.h"
#include "progression/QuestionPages.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class History;
class ProgressionReader;
class QObject;
class ResultsLogReader;

// The progression's figures read from the history and the results log on a thread of their
// own, as the class server is read: the window's thread never waits for the history's writes,
// for another program holding the file, nor for a long results log. The log is read once, at
// the first reading, its newest series alone past a cap that keeps the memory bounded
// whatever its length.
//
// Made, used and ended on the window's thread; the work given to read() runs on the reading
// thread, and its end is told on the receiver's thread.
class ProgressionReading : public QuestionPages {
public:
    // The results log keeps at most that many series in memory: the newest.
    static constexpr qsizetype loggedSeriesKept = 5000;

    // Nothing is read yet; the history must outlive the reading.
    ProgressionReading(History& history, const QString& resultsLogPath);
    // Waits for the reading under way; those still asked are dropped.
    ~ProgressionReading() override;
    ProgressionReading(const ProgressionReading&) = delete;
    ProgressionReading& operator=(const ProgressionReading&) = delete;

    // Runs `work` on the reading thread with the reader, in the order asked, then `done` on the
    // receiver's thread with the text of what the work threw, in French, or an empty text when
    // it ended well; nothing is told to a receiver that is gone by then. The receiver must not
    // be ended while the work runs: it is the reading's owner or one of its children.
    void read(QObject* receiver, std::function<void(ProgressionReader&)> work,
              std::function<void(const QString& failure)> done);

    // The review's pages, read by the reader as read() does.
    void readQuestions(QObject* receiver, std::function<void(const Reader&)> work,
                       std::function<void(const QString& failure)> done) override;

    // The reading thread's: what the results log's reading has to say (lines that could not be
    // read, series left out by the cap, a log that cannot be read), in French; empty for
    // nothing.
    const QString& logNotice() const { return logNotice_; }

private:
    struct Reading {
        QObject* receiver;
        std::function<void(ProgressionReader&)> work;
        std::function<void(const QString&)> done;
    };

    // The reading thread's.
    void run(BackgroundThread& thread);
    ProgressionReader& reader();

    History& history_;
    QString resultsLogPath_;
    std::unique_ptr<ResultsLogReader> logReader_;
    std::unique_ptr<ProgressionReader> reader_;
    QString logNotice_;
    std::mutex mutex_;
    std::deque<Reading> asked_;
    std::optional<BackgroundThread> thread_;
};
