#include "records/history/History.h"

#include "host/UserFolders.h"
#include "host/UserNotice.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistorySchema.h"
#include "records/history/HistoryWriter.h"

#include <future>
#include <utility>

History::History(const QString& path) : path_(path) {
    if (path_.isEmpty())
        return;
    thread_.emplace("historique", [this](BackgroundThread& thread) { run(thread); });
}

History::~History() {
    // The writes queued so far are done before the thread ends.
    thread_.reset();
}

QString History::defaultPath() {
    const QString data = UserFolders::data();
    return data.isEmpty() ? QString() : data + QStringLiteral("/orbelune/progression.sqlite");
}

QString History::path() const { return path_; }

History::SeriesKey History::beginSeries(const QDateTime& startedAt, const QUuid& uuid,
                                        const QString& drill, const QByteArray& definition) {
    const SeriesKey key = ++lastKey_;
    // Nothing is written of a series before its first question, so the file is not opened
    // until then: a program started and closed without a question never loads the database.
    const std::lock_guard lock(mutex_);
    starts_[key] = Start{startedAt, uuid, drill, definition};
    return key;
}

std::optional<History::Start> History::takeStart(SeriesKey series) {
    const std::lock_guard lock(mutex_);
    const auto start = starts_.find(series);
    if (start == starts_.end())
        return std::nullopt;
    const Start taken = start->second;
    starts_.erase(start);
    return taken;
}

void History::addQuestion(SeriesKey series, const QuestionRecord& question) {
    queue([series, question, start = takeStart(series)](HistoryWriter& writer) {
        if (start)
            writer.beginSeries(series, start->at, start->uuid, start->drill, start->definition);
        writer.addQuestion(series, question);
    });
}

void History::endSeries(SeriesKey series, const QDateTime& endedAt, const SeriesFigures& figures) {
    const std::optional<Start> start = takeStart(series);
    // The writer has not heard of a series that ends without a question: it leaves no row.
    if (start && figures.questions <= 0)
        return;
    queue([series, endedAt, figures, start](HistoryWriter& writer) {
        if (start)
            writer.beginSeries(series, start->at, start->uuid, start->drill, start->definition);
        writer.endSeries(series, endedAt, figures);
    });
}

void History::completeInterrupted(const InterruptedSeries& series) {
    if (path_.isEmpty())
        return;
    // Not queued with the others: a failure here is the caller's to tell, and the series stays
    // in its journal for a later start rather than waiting in this program's memory.
    std::promise<void> done;
    std::future<void> result = done.get_future();
    {
        const std::lock_guard lock(mutex_);
        urgent_.push_back([&series, &done](HistoryWriter& writer) {
            try {
                writer.completeInterrupted(series);
                done.set_value();
            } catch (...) {
                writer.close();
                done.set_exception(std::current_exception());
            }
        });
    }
    thread_->ring();
    try {
        result.get();
    } catch (const SqlFailure& failure) {
        throw Error(QStringLiteral("l'historique %1 ne peut être écrit (%2)")
                        .arg(path_, failure.message()));
    }
}

void History::fileDamaged(const QString& damage,
                          const std::optional<HistoryConnection::FileIdentity>& file) {
    if (path_.isEmpty())
        return;
    {
        const std::lock_guard lock(mutex_);
        urgent_.push_back([this, damage, file](HistoryWriter& writer) {
            try {
                writer.damagedElsewhere(damage, file);
            } catch (const Error& error) {
                writer.close();
                failed(error.message());
            }
        });
    }
    thread_->ring();
}

void History::queue(Write write) {
    if (path_.isEmpty())
        return;
    {
        const std::lock_guard lock(mutex_);
        writes_.push_back(std::move(write));
    }
    thread_->ring();
}

bool History::waitForWrites() {
    if (path_.isEmpty())
        return false;
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] {
        return ended_ || (writes_.size() == held_ && urgent_.empty() && !writing_);
    });
    return !ended_ && held_ == 0 && !failure_;
}

std::optional<History::Failure> History::failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

void History::watchFailure(std::function<void()> changed) {
    const std::lock_guard lock(listenerMutex_);
    failureChanged_ = std::move(changed);
}

void History::watchWrites(std::function<void()> written) {
    const std::lock_guard lock(listenerMutex_);
    written_ = std::move(written);
}

std::unique_ptr<HistoryConnection> History::reading() {
    if (path_.isEmpty())
        throw Error(QStringLiteral("Aucun historique n'est tenu : la variable HOME ne nomme pas de "
                                   "dossier personnel utilisable."));
    // A write of nothing opens the file, as the first question would: a new history is made,
    // an unreadable one moved aside, before it is read.
    queue([](HistoryWriter& writer) { writer.open(); });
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
        connection->whenDamaged(
            [this, file = HistoryConnection::identityOf(path_)](const SqlFailure& damage) {
                fileDamaged(damage.message(), file);
            });
        return connection;
    } catch (const Error& e) {
        throw Error(
            QStringLiteral("L'historique %1 ne peut être lu : %2.").arg(path_, e.message()));
    }
}

bool History::attempt(HistoryWriter& writer, const Write& write) {
    try {
        try {
            write(writer);
        } catch (const SqlFailure& failure) {
            if (!failure.unreadableFile())
                throw;
            // Damage found by any statement, not only at the opening: the file goes aside and
            // the write goes to a new one.
            writer.startAfresh(failure.message());
            write(writer);
        }
        succeeded();
        return true;
    } catch (const SqlFailure& failure) {
        writer.close();
        failed(QStringLiteral("l'historique %1 ne peut plus être écrit (%2) : ce qui n'est pas "
                              "écrit l'est à la question suivante, si possible")
                   .arg(path_, failure.message()));
    } catch (const Error& error) {
        writer.close();
        failed(error.message());
    }
    return false;
}

void History::failed(const QString& reason) {
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        if (failure_ && failure_->reason == reason)
            return;
        first = !failure_;
        failure_ = Failure{reason, failure_ ? failure_->since : QDateTime::currentDateTime()};
    }
    // Said once, not at every question it is tried again.
    if (first)
        tellUser(reason);
    const std::lock_guard lock(listenerMutex_);
    if (failureChanged_)
        failureChanged_();
}

void History::succeeded() {
    {
        const std::lock_guard lock(mutex_);
        if (!failure_)
            return;
        failure_.reset();
    }
    tellUser(QStringLiteral("l'historique %1 est de nouveau écrit").arg(path_));
    const std::lock_guard lock(listenerMutex_);
    if (failureChanged_)
        failureChanged_();
}

void History::run(BackgroundThread& thread) {
    HistoryWriter writer(path_, tellUser);
    // However the thread ends, nobody waits for its writes any longer.
    struct Ended {
        History& history;
        ~Ended() {
            {
                const std::lock_guard lock(history.mutex_);
                history.ended_ = true;
                history.writing_ = false;
            }
            history.idle_.notify_all();
        }
    } ended{*this};
    bool lastTry = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (writes_.size() == held_ && urgent_.empty())
            idle_.notify_all();
        while (!thread.stopping() && writes_.size() == held_ && urgent_.empty()) {
            lock.unlock();
            thread.waitForRing(std::chrono::hours(1));
            lock.lock();
        }
        const bool ending = thread.stopping();
        writing_ = true;
        while (!urgent_.empty()) {
            const Write write = std::move(urgent_.front());
            urgent_.pop_front();
            lock.unlock();
            write(writer);
            lock.lock();
        }
        if (writes_.size() == held_) {
            // The program ends: the writes that failed are tried once more.
            if (ending && (held_ == 0 || std::exchange(lastTry, true))) {
                writing_ = false;
                break;
            }
            if (!ending) {
                writing_ = false;
                continue;
            }
        }
        // A new write: those that failed before it are tried again first, in order.
        held_ = 0;
        bool wrote = false;
        while (!writes_.empty()) {
            const Write& write = writes_.front();
            lock.unlock();
            const bool done = attempt(writer, write);
            lock.lock();
            if (!done) {
                held_ = writes_.size();
                break;
            }
            writes_.pop_front();
            wrote = true;
        }
        writing_ = false;
        if (wrote) {
            // Told after the commits, outside the queue's lock, so that the listener may queue.
            lock.unlock();
            {
                const std::lock_guard listening(listenerMutex_);
                if (written_)
                    written_();
            }
            lock.lock();
        }
    }
    // What still fails was said when it first failed; the series are in the results log.
    lock.unlock();
    // The connection is closed on the thread that opened it.
    writer.close();
}
