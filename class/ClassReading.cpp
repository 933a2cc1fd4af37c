#include "class/ClassReading.h"

#include "class/ClassReader.h"
#include "records/class/ClassConnection.h"

#include <QMetaObject>
#include <QObject>

ClassReading::ClassReading(const QByteArray& connection) : connectionString_(connection) {
    thread_.emplace("classe-lecture", [this](BackgroundThread& thread) { run(thread); });
}

// The stop ends the connection's wait under way and fails every later one at once; the
// readings still asked for are dropped.
ClassReading::~ClassReading() { thread_.reset(); }

void ClassReading::read(QObject* receiver, std::function<void(ClassReader&)> work,
                        std::function<void(const QString& failure)> done) {
    {
        const std::lock_guard lock(mutex_);
        asked_.push_back({receiver, std::move(work), std::move(done)});
    }
    thread_->ring();
}

void ClassReading::run(BackgroundThread& thread) {
    while (thread.waitForRing(std::chrono::hours(1))) {
        for (;;) {
            std::optional<Reading> next;
            {
                const std::lock_guard lock(mutex_);
                if (asked_.empty() || thread.stopping())
                    break;
                next = std::move(asked_.front());
                asked_.pop_front();
            }
            perform(thread, *next);
        }
    }
    // The connection is closed on the thread that made it.
    reader_.reset();
    connection_.reset();
}

ClassReader& ClassReading::reader(BackgroundThread& thread) {
    if (!reader_) {
        connection_ = std::make_unique<ClassConnection>(connectionString_, thread.stopDescriptor());
        reader_ = std::make_unique<ClassReader>(*connection_);
    }
    return *reader_;
}

void ClassReading::perform(BackgroundThread& thread, const Reading& reading) {
    QString failure;
    try {
        reading.work(reader(thread));
    } catch (const ServerFailure& f) {
        failure = f.message();
        // A connection that broke, or was never made, is made again next time.
        if (f.kind() != ServerFailure::Kind::Refused) {
            reader_.reset();
            connection_.reset();
        }
    } catch (...) {
        // Anything else the work met ends that reading alone; the connection may be left
        // mid-statement, so it is made again.
        failure = BackgroundThread::failureText(std::current_exception());
        reader_.reset();
        connection_.reset();
    }
    // Posted to the receiver: dropped with it if it goes before it is told.
    QMetaObject::invokeMethod(reading.receiver, [done = reading.done, failure] { done(failure); });
}
