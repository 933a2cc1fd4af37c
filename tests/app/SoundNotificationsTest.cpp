// The sound's loss and return as desktop notifications, received by a notification service of
// the test's own on the test command's session bus (org.freedesktop.Notifications on a
// connection of its own), from lines told on the window's thread and on another.
#include "app/SoundNotifications.h"
#include "host/UserNotice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QVariantMap>

#include <thread>

namespace {

// Holds just the Notify arguments that the tests compare. Notify fills it by position, so the
// members must keep this order.
struct Received {
    QString app;
    uint replaces;
    QString summary, body;
    QVariantMap hints;
};

// What a desktop's notification daemon offers; it keeps what it is asked to show.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Needs no lock: the object lives on the test's thread, and QtDBus runs its slots there while
    // events are processed.
    QList<Received> received;

public slots:
    // QtDBus matches an incoming call to a slot by its parameter types, so the arguments nobody
    // reads must stay in the signature.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout) {
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        received << Received{app, replaces, summary, body, hints};
        // A replacement keeps its id, as a desktop's daemon does. A new notification gets 40 plus
        // the list's length after the append, so the first one is 41, distinct from the 0 that
        // means "replaces nothing".
        return replaces ? replaces : 40 + static_cast<uint>(received.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// Runs the event loop instead of sleeping, because the service's slots are called on this same
// thread and a plain sleep would hold them back. It needs a QCoreApplication. After 5 s the
// condition is asked once more, so a call that came in on the last pass still counts.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The texts are UTF-8 bytes, hence fromUtf8 wherever they are compared or told.
struct LineCase {
    const char* label;
    const char* line;
    const char* summary; // null: no notification
    const char* bodyHas;
};

// The first entry must remain the loss: the two bus tests below tell lineCases[0]. The bodies show
// the rewording expected: the reason after the colon becomes a sentence with a capital, "le
// serveur audio s'est arrêté ;" giving "Le serveur audio s'est arrêté."
const LineCase lineCases[] = {
    {"lost",
     "le son est coupé : le serveur audio s'est arrêté ; l'exercice continue en silence "
     "et le son reviendra de lui-même",
     "Orbelune : plus de son", "Le serveur audio s'est arrêté. L'exercice continue en silence"},
    {"missing at start",
     "le son manque au démarrage : aucun serveur audio ne répond (Connection refused) ; "
     "l'exercice commence en silence et le son viendra de lui-même avec le serveur audio",
     "Orbelune : pas encore de son",
     "Aucun serveur audio ne répond (Connection refused). L'exercice commence en silence et le "
     "son viendra de lui-même dès que le serveur audio du bureau"},
    {"back", "le son est rétabli", "Orbelune : le son est rétabli", "de nouveau"},
    {"none at all", "pas de son : la SoundFont est illisible", "Orbelune : pas de son",
     "La SoundFont est illisible. Les questions restent muettes"},
    {"other line", "une série interrompue n'a pu être ajoutée aux résultats", nullptr, ""},
};

} // namespace

// Checks the wording alone through noticeFor, with neither a bus nor an application.
TEST(SoundNotifications, saysWhatIsMissingAndWhatToDo) {
    for (const LineCase& c : lineCases) {
        SCOPED_TRACE(c.label);
        const auto notice = SoundNotifications::noticeFor(QString::fromUtf8(c.line));
        // For the unrelated line both sides are false, which passes; the loop then goes on before
        // the empty optional could be read.
        ASSERT_EQ(notice.has_value(), c.summary != nullptr);
        if (!notice)
            continue;
        EXPECT_EQ(notice->summary, QString::fromUtf8(c.summary));
        EXPECT_TRUE(notice->body.startsWith(QString::fromUtf8(c.bodyHas)) ||
                    notice->body.contains(QString::fromUtf8(c.bodyHas)))
            << notice->body.toStdString();
    }
}

TEST(SoundNotifications, aLossAndItsReturnReachTheDesktopsNotificationService) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: the test command gives one";
    // QCoreApplication keeps references to argc and argv, so they are locals that outlive it.
    int argc = 1;
    char name[] = "sound_notifications_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // A connection opened under its own name is separate from QDBusConnection::sessionBus(), so
    // the service has its own address on the bus.
    QDBusConnection daemonBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("daemon"));
    ASSERT_TRUE(daemonBus.isConnected());
    NotificationService service;
    // The object is exported before the name is claimed, so whoever sees the name finds Notify
    // behind it.
    ASSERT_TRUE(daemonBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                         QDBusConnection::ExportAllSlots));
    // Fails when another process already owns the name, so the bus must have no notification
    // daemon of its own.
    ASSERT_TRUE(daemonBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

    {
        // The block bounds the notifier's life; the line told after it must find no notifier.
        const SoundNotifications notices;
        tellUser(QString::fromUtf8(lineCases[0].line));
        tellUser(QStringLiteral("une autre ligne, sans rapport avec le son"));
        // The return is told on the sound's own thread.
        std::thread([] { tellUser(QStringLiteral("le son est rétabli")); }).join();
        ASSERT_TRUE(waitFor([&service] { return service.received.size() >= 2; }))
            << service.received.size();
        // Delivers calls still pending, so that one too many, such as from the unrelated line,
        // shows in the exact count below.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    }
    ASSERT_EQ(service.received.size(), 2);
    const Received& lost = service.received[0];
    EXPECT_EQ(lost.app, QStringLiteral("Orbelune"));
    EXPECT_EQ(lost.replaces, 0U);
    EXPECT_EQ(lost.summary, QStringLiteral("Orbelune : plus de son"));
    EXPECT_TRUE(lost.body.contains(QStringLiteral("vérifiez"))) << lost.body.toStdString();
    EXPECT_EQ(lost.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("org.orbelune.Orbelune"));
    const Received& back = service.received[1];
    EXPECT_EQ(back.summary, QStringLiteral("Orbelune : le son est rétabli"));
    EXPECT_EQ(back.replaces, 41U) << "the return replaces the loss's notification";

    // Once the notifier has gone, the lines reach standard error alone.
    tellUser(QString::fromUtf8(lineCases[0].line));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    EXPECT_EQ(service.received.size(), 2);
    // The named connection outlives this function, so the name has to be given up here: the next
    // test requires that nobody owns it.
    daemonBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

// Without any notification service on the bus, telling the loss holds nothing up.
TEST(SoundNotifications, withoutAServiceTheLineStaysOnStandardErrorAlone) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus: the test command gives one";
    int argc = 1;
    char name[] = "sound_notifications_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));
    const SoundNotifications notices;
    QElapsedTimer told;
    told.start();
    tellUser(QString::fromUtf8(lineCases[0].line));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    // Processing events may use up to 300 ms of this second, which leaves tellUser some 700 ms
    // before the test fails.
    EXPECT_LT(told.elapsed(), 1000);
}

#include "SoundNotificationsTest.moc"
