#include "records/history/History.h"

#include "records/history/HistoryConnection.h"
#include "records/history/HistorySchema.h"
#include "records/history/HistoryWriter.h"

#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <utility>

namespace {

void tell(const QString& sentence) {
    // One write, so that a line never mixes with another thread's output.
    std::fputs(qUtf8Printable(QStringLiteral("orbelune : ") + sentence + u'\n'), stderr);
}

} // namespace

History::History(const QString& path) : path_(path) {
    // Without an application object, the first thread to make a Qt object becomes the toolkit's
    // main thread; the writing thread must not be taken for the one that made the history,
    // whose own Qt data would then live until it ends.
    QThread::currentThread();
    thread_ = std::thread([this] { run(); });
}

History::~History() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

QString History::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/orbelune/progression.sqlite");
}

QString History::path() const { return path_; }

History::SeriesKey History::beginSeries(const QDateTime& startedAt) {
    const SeriesKey key = ++lastKey_;
    // Nothing is written of a series before its first question, so the file is not opened
    // until then: a program started and closed without a question never loads the database.
    const std::lock_guard lock(mutex_);
    starts_[key] = startedAt;
    return key;
}

std::optional<QDateTime> History::takeStart(SeriesKey series) {
    const std::lock_guard lock(mutex_);
    const auto start = starts_.find(series);
    if (start == starts_.end())
        return std::nullopt;
    const QDateTime at = start->second;
    starts_.erase(start);
    return at;
}

void History::addQuestion(SeriesKey series, const QuestionRecord& question) {
    queue([series, question, start = takeStart(series)](HistoryWriter& writer) {
        if (start)
            writer.beginSeries(series, *start);
        writer.addQuestion(series, question);
    });
}

void History::endSeries(SeriesKey series, const QDateTime& endedAt, const SeriesTotals& figures) {
    const std::optional<QDateTime> start = takeStart(series);
    // The writer has not heard of a series that ends without a question: it leaves no row.
    if (start && figures.questions <= 0)
        return;
    queue([series, endedAt, figures, start](HistoryWriter& writer) {
        if (start)
            writer.beginSeries(series, *start);
        writer.endSeries(series, endedAt, figures);
    });
}

void History::queue(Write write) {
    if (!written_)
        return;
    {
        const std::lock_guard lock(mutex_);
        writes_.push_back(std::move(write));
    }
    wake_.notify_one();
}

bool History::waitForWrites() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return writes_.empty() && !writing_; });
    return written_;
}

std::unique_ptr<HistoryConnection> History::reading() {
    // A write of nothing opens the file, as the first question would: a new history is made,
    // an unreadable one moved aside, before it is read.
    queue([](HistoryWriter&) {});
    waitForWrites();
    try {
        std::unique_ptr<HistoryConnection> connection;
        int version = 0;
        HistoryConnection::retryWhileBusy([&] {
            connection.reset();
            connection =
                std::make_unique<HistoryConnection>(path_, HistoryConnection::Access::Reading);
            version = HistorySchema::versionOf(*connection);
        });
        if (version > HistorySchema::latestVersion())
            throw Error(QStringLiteral("il vient d'une version plus récente d'Orbelune"));
        if (version < 1)
            throw Error(QStringLiteral("il est vide"));
        return connection;
    } catch (const Error& e) {
        throw Error(
            QStringLiteral("L'historique %1 ne peut être lu : %2.").arg(path_, e.message()));
    }
}

std::unique_ptr<HistoryWriter> History::open() {
    try {
        return std::make_unique<HistoryWriter>(path_, tell);
    } catch (const Error& e) {
        tell(e.message());
        written_ = false;
        return nullptr;
    }
}

void History::run() {
    std::unique_ptr<HistoryWriter> writer;
    bool opened = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (writes_.empty())
            idle_.notify_all();
        wake_.wait(lock, [this] { return ending_ || !writes_.empty(); });
        if (writes_.empty())
            break;
        Write write = std::move(writes_.front());
        writes_.pop_front();
        writing_ = true;
        lock.unlock();
        if (!std::exchange(opened, true))
            writer = open();
        if (writer) {
            try {
                write(*writer);
            } catch (const Error& e) {
                tell(QStringLiteral("l'historique %1 ne peut plus être écrit (%2) : il ne l'est "
                                    "plus jusqu'à la fin du programme")
                         .arg(path_, e.message()));
                written_ = false;
                writer.reset();
            }
        }
        lock.lock();
        writing_ = false;
    }
    // The connection is closed on the thread that opened it.
    lock.unlock();
    writer.reset();
}
