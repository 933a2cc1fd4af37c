/*
 * Passes the program's messages about the sound on to the desktop as D-Bus notifications. A line
 * with a known beginning becomes a notice, is carried to this object's thread and waits in a
 * queue; one call is under way at a time, and its reply starts the next. That order matters
 * because the reply to a problem gives the number by which a later notice that the sound is back
 * can take its place.
 */
#include "app/SoundNotifications.h"

#include "host/UserNotice.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

// The lines of standard error about the sound, by their beginning, and what the notification
// says of each.
struct SoundLine {
    const char* begins;
    const char* summary;
    const char* advice; // after the cause, if the line gives one
    bool soundBack;
};

const SoundLine soundLines[] = {
    {"le son est coupé : ", "Orbelune : plus de son",
     "L'exercice continue en silence et le son reviendra de lui-même avec le serveur audio : "
     "vérifiez que le son du bureau fonctionne (PulseAudio ou PipeWire).",
     false},
    {"le son manque au démarrage : ", "Orbelune : pas encore de son",
     "L'exercice commence en silence et le son viendra de lui-même dès que le serveur audio du "
     "bureau (PulseAudio ou PipeWire) démarrera.",
     false},
    {"pas de son : ", "Orbelune : pas de son",
     "Les questions restent muettes : vérifiez la SoundFont (paquet timgm6mb-soundfont, ou "
     "orbelune --soundfont FICHIER), puis relancez Orbelune.",
     false},
    {"le son est rétabli", "Orbelune : le son est rétabli", "Les cadences s'entendent de nouveau.",
     true},
};

// The cause in a line "...: cause ; more", with a capital and a full stop.
QString causeIn(const QString& line, qsizetype from) {
    // With "serveur arrêté ; nouvel essai" left after the beginning, the result is "Serveur
    // arrêté.".
    QString cause = line.mid(from);
    if (const qsizetype end = cause.indexOf(QStringLiteral(" ; ")); end >= 0)
        cause.truncate(end);
    cause = cause.trimmed();
    // Must come before the capital is set, which needs a first character.
    if (cause.isEmpty())
        return {};
    cause[0] = cause[0].toUpper();
    return cause.endsWith(u'.') ? cause : cause + u'.';
}

} // namespace

SoundNotifications::SoundNotifications() {
    // Queued, so that show() runs from this object's event loop, whatever thread the line comes
    // from.
    tellDesktopToo([this](const QString& line) {
        if (const std::optional<Notice> notice = noticeFor(line))
            QMetaObject::invokeMethod(
                this, [this, n = *notice] { show(n); }, Qt::QueuedConnection);
    });
}

// The callback holds a pointer to this object, so it is replaced by an empty one before the object
// goes.
SoundNotifications::~SoundNotifications() { tellDesktopToo({}); }

std::optional<SoundNotifications::Notice> SoundNotifications::noticeFor(const QString& line) {
    for (const SoundLine& s : soundLines) {
        // Decoded before it is measured: "le son est coupé : " is 19 characters but 20 bytes in
        // UTF-8, and causeIn() counts characters.
        const QString begins = QString::fromUtf8(s.begins);
        if (!line.startsWith(begins))
            continue;
        const QString cause = causeIn(line, begins.size());
        const QString advice = QString::fromUtf8(s.advice);
        return Notice{QString::fromUtf8(s.summary),
                      s.soundBack || cause.isEmpty() ? advice : cause + u' ' + advice, s.soundBack};
    }
    return std::nullopt;
}

void SoundNotifications::show(const Notice& notice) {
    waiting_.push_back(notice);
    if (!calling_)
        sendNext();
}

void SoundNotifications::sendNext() {
    if (waiting_.empty())
        return;
    const Notice notice = waiting_.front();
    waiting_.pop_front();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("org.orbelune.Orbelune")},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.soundBack ? 0 : 1))}};
    // A notice that the sound is back replaces the last problem shown; 0 asks for a new
    // notification. The casts give the arguments the types that Notify expects.
    call << QStringLiteral("Orbelune") << uint(notice.soundBack ? shown_ : 0)
         << QStringLiteral("org.orbelune.Orbelune") << notice.summary << notice.body
         << QStringList() << hints << int(-1);
    // Never waited for: no service, or a slow one, must not hold the window.
    calling_ = true;
    if (!bus_)
        bus_ = QDBusConnection::sessionBus();
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, back = notice.soundBack](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                // After an error the number stays as it was. The queue moves on in both cases, or
                // one failed call would hold back the notices behind it.
                if (!reply.isError())
                    shown_ = back ? 0 : reply.value();
                finished->deleteLater();
                calling_ = false;
                sendNext();
            });
}
