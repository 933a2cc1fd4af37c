/*
 * Serves readings of the progression one at a time on a background thread, so that their caller
 * never waits. A request is queued under the mutex and the thread rung; the thread takes it, runs
 * its work with the one reader it keeps, then posts the outcome to the receiver. The reader is
 * built at the first request, from the results log and the history, and stays on that thread until
 * its loop ends.
 */
#include "progression/ProgressionReading.h"

#include "host/Error.h"
#include "progression/ProgressionReader.h"
#include "records/log/ResultsLogReader.h"

#include <QMetaObject>
#include <QObject>

namespace {

QString skippedLines(int count) {
    return count == 1 ? QStringLiteral("1 ligne du journal des résultats n'a pu être lue.")
                      : QStringLiteral("%1 lignes du journal des résultats n'ont pu être lues.")
                            .arg(count);
}

} // namespace

ProgressionReading::ProgressionReading(History& history, const QString& resultsLogPath)
    : history_(history), resultsLogPath_(resultsLogPath),
      // Made here, on the window's thread, which knows the regional formats.
      logReader_(std::make_unique<ResultsLogReader>()) {
    // Started last, since run() uses the queue, the mutex and the log's reader as soon as it is
    // rung.
    thread_.emplace("progression", [this](BackgroundThread& thread) { run(thread); });
}

// Ends the thread while the members run() uses still exist.
ProgressionReading::~ProgressionReading() { thread_.reset(); }

void ProgressionReading::read(QObject* receiver, std::function<void(ProgressionReader&)> work,
                              std::function<void(const QString& failure)> done) {
    {
        const std::lock_guard lock(mutex_);
        asked_.push_back({receiver, std::move(work), std::move(done)});
    }
    thread_->ring();
}

void ProgressionReading::readQuestions(QObject* receiver, std::function<void(const Reader&)> work,
                                       std::function<void(const QString& failure)> done) {
    read(
        receiver,
        [work = std::move(work)](ProgressionReader& reader) {
            // The function handed to the work refers to the reader, so it is to be called during
            // the work and not kept.
            work([&reader](const std::optional<QDateTime>& from, QuestionFilter filter, int offset,
                           int count) { return reader.questions(from, filter, offset, count); });
        },
        std::move(done));
}

ProgressionReader& ProgressionReading::reader() {
    if (reader_)
        return *reader_;
    LoggedSeries logged;
    QStringList notices;
    try {
        logged = logReader_->readLast(resultsLogPath_, loggedSeriesKept);
        if (logged.skipped > 0)
            notices += skippedLines(logged.skipped);
        // With 200 left out and 5000 kept, the notice gives 5200 series, the 5000 newest counted.
        if (logged.leftOut > 0)
            notices += QStringLiteral("Le journal des résultats compte %1 séries : seules les %2 "
                                      "plus récentes sont comptées ici.")
                           .arg(logged.leftOut + logged.series.size())
                           .arg(logged.series.size());
    } catch (const Error& e) {
        // The series stay empty then, and the reader is still built, on the history alone.
        notices += e.message() + u'.';
    }
    logNotice_ = notices.join(u'\n');
    // Waits for the history's writes queued so far, here rather than on the window's thread.
    reader_ = std::make_unique<ProgressionReader>(history_, std::move(logged.series));
    return *reader_;
}

void ProgressionReading::run(BackgroundThread& thread) {
    while (thread.waitForRing(std::chrono::hours(1))) {
        for (;;) {
            std::optional<Reading> next;
            {
                const std::lock_guard lock(mutex_);
                // On stopping, the requests still queued are left there and their `done` is not
                // called.
                if (asked_.empty() || thread.stopping())
                    break;
                next = std::move(asked_.front());
                asked_.pop_front();
            }
            QString failure;
            try {
                // Building the reader is inside the try too: if it throws, this request is told,
                // and the next one tries again.
                next->work(reader());
            } catch (...) {
                // That reading alone ends; the next ones are served as before.
                failure = BackgroundThread::failureText(std::current_exception());
            }
            // Posted to the receiver: dropped with it if it goes before it is told.
            QMetaObject::invokeMethod(
                next->receiver, [done = next->done, failure] { done(failure); },
                Qt::QueuedConnection);
        }
    }
    // The history's connection is closed on the thread that opened it.
    reader_.reset();
}
