#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>

// The lines about the sound (lost, back, none at all) as desktop notifications too
// (org.freedesktop.Notifications on the session bus), in French: what is missing and what to
// do. A program started from the menu shows no standard error, where these lines also go, and
// stay where no notification service answers. The sound's return replaces its loss's
// notification. Made, and its D-Bus calls made, on the window's thread, the bus reached at the
// first notice; it listens to the lines from the moment it is made until it ends
// (tellDesktopToo), on any thread.
class SoundNotifications : public QObject {
    Q_OBJECT

public:
    SoundNotifications();
    ~SoundNotifications() override;

    // The notification a line of standard error gives, if it is about the sound.
    struct Notice {
        QString summary, body;
        bool soundBack;
    };
    static std::optional<Notice> noticeFor(const QString& line);

private:
    void show(const Notice& notice);
    // One call at a time: a return must know the notification of the loss it replaces.
    void sendNext();

    // The session bus, reached at the first notice: connecting costs the start 3 to 10 ms,
    // and most runs tell none.
    std::optional<QDBusConnection> bus_;
    uint shown_ = 0; // the notification of the last loss, which the return replaces
    std::deque<Notice> waiting_;
    bool calling_ = false;
};
