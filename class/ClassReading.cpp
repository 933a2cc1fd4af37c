#include "class/ClassReading.h"

#include "class/ClassReader.h"
#include "records/class/ClassConnection.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <cstdint>

#include <sys/eventfd.h>

ClassReading::ClassReading(const QByteArray& connection)
    : connectionString_(connection), stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_(std::make_unique<QThread>()), onThread_(std::make_unique<QObject>()) {
    thread_->setObjectName(QStringLiteral("classe-lecture"));
    onThread_->moveToThread(thread_.get());
    thread_->start();
}

ClassReading::~ClassReading() {
    // The stop ends the connection's wait under way and fails every later one at once, so the
    // readings still asked for end quickly.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
    thread_->quit();
    thread_->wait();
    onThread_.reset();
}

ClassReader& ClassReading::reader() {
    if (!reader_) {
        connection_ = std::make_unique<ClassConnection>(connectionString_, stop_.get());
        reader_ = std::make_unique<ClassReader>(*connection_);
    }
    return *reader_;
}

void ClassReading::read(QObject* receiver, std::function<void(ClassReader&)> work,
                        std::function<void(const QString& failure)> done) {
    QMetaObject::invokeMethod(
        onThread_.get(),
        [this, receiver, work = std::move(work), done = std::move(done)] {
            QString failure;
            try {
                work(reader());
            } catch (const ServerFailure& f) {
                failure = f.message();
                // A connection that broke, or was never made, is made again next time.
                if (f.kind() != ServerFailure::Kind::Refused) {
                    reader_.reset();
                    connection_.reset();
                }
            }
            // Posted to the receiver: dropped with it if it goes before it is told.
            QMetaObject::invokeMethod(receiver, [done, failure] { done(failure); });
        },
        Qt::QueuedConnection);
}
