#pragma once

#include "host/BackgroundThread.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ClassConnection;
class ClassReader;
class QObject;

// The class server read on a thread of its own, so that a server slow to answer, or not
// answering at all, never holds the windows: each reading runs there in the order asked, on one
// connection made at the first reading and made again after a failure to reach the server.
// Ending the object ends a reading under way at once and waits for the thread.
//
// Made, used and ended on the window's thread; the work given to read() runs on the reading
// thread, and its end is told on the receiver's thread.
class ClassReading {
public:
    // The libpq connection string the readings use.
    explicit ClassReading(const QByteArray& connection);
    ~ClassReading();
    ClassReading(const ClassReading&) = delete;
    ClassReading& operator=(const ClassReading&) = delete;

    // Runs `work` on the reading thread, then `done` on the receiver's thread with the failure's
    // text (the server's, in French, or that of anything else the work threw), or an empty text
    // when the work ended well. Nothing is told to a receiver that is gone by then; the receiver
    // must not be ended while the thread runs the work, so receivers are the readings' owner or
    // end before it.
    void read(QObject* receiver, std::function<void(ClassReader&)> work,
              std::function<void(const QString& failure)> done);

private:
    struct Reading {
        QObject* receiver;
        std::function<void(ClassReader&)> work;
        std::function<void(const QString&)> done;
    };

    // The reading thread's.
    void run(BackgroundThread& thread);
    void perform(BackgroundThread& thread, const Reading& reading);
    // The reader, the connection made when there is none.
    ClassReader& reader(BackgroundThread& thread);

    QByteArray connectionString_;
    std::unique_ptr<ClassConnection> connection_;
    std::unique_ptr<ClassReader> reader_;
    std::mutex mutex_;
    std::deque<Reading> asked_;
    std::optional<BackgroundThread> thread_;
};
