// The real program's sound on an audio server of the test's own, which starts only after the
// program did, or goes away during the session and comes back: the sound comes with the server
// by itself, a cadence asked a second after the server is back is heard whole (its three
// chords, told apart from every other chord of the exercise, for their whole lengths), and
// one line says that the sound is missing and one that it is back.
#include "tests/support/PulseServer.h"
#include "tools/harness/CadenceHearing.h"
#include "tools/harness/MonitorRecorder.h"
#include "tools/harness/ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRect>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QPoint newQuestion = QRect(179, 375, 66, 66).center(); // BitBtn1

struct ServerCase {
    const char* label;
    // The program starts before the server, else the server goes away during the session.
    bool serverStartsLater;
    // The line said when the sound goes missing.
    const char* missing;
};

const ServerCase serverCases[] = {
    {"the program starts before the server", true, "le son manque au démarrage : "},
    {"the server goes away during the session", false, "le son est coupé : "},
};

void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.label; }

} // namespace

class SoundWithItsServer : public testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override {
        if (const QString why =
                ProgramOnDisplay::unavailable({QStringLiteral("xdotool"), QStringLiteral("pactl")});
            !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        if (const QString why = PulseServer::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // The program reaches the test's server (whose socket PULSE_SERVER names from the
        // server's making on), and says which questions it asks and what the sound does.
        orbelune.setEnvironment(QStringLiteral("PULSE_SERVER"),
                                QString::fromLocal8Bit(qgetenv("PULSE_SERVER")));
        orbelune.setEnvironment(
            QStringLiteral("QT_LOGGING_RULES"),
            QStringLiteral("orbelune.exercise.debug=true;orbelune.audio.debug=true"));
    }

    PulseServer server;
    ProgramOnDisplay orbelune;
    MonitorRecorder recorder;
};

TEST_P(SoundWithItsServer, aCadenceAskedASecondAfterTheServerIsBackIsHeardWhole) {
    const ServerCase& c = GetParam();
    SCOPED_TRACE(c.label);
    QString window;
    if (c.serverStartsLater) {
        ASSERT_TRUE(orbelune.start());
        // The box at start is as before: no instrument could be opened then.
        ASSERT_FALSE(orbelune.messageBox().isEmpty())
            << "no box: " << orbelune.errors().toStdString();
        window = orbelune.mainWindow(); // presses OK
    } else {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(orbelune.start());
        window = orbelune.mainWindow();
        EXPECT_FALSE(orbelune.sawMessageBox()) << orbelune.errors().toStdString();
    }
    ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
    QThread::msleep(1000);
    if (!c.serverStartsLater) {
        server.kill();
        QThread::msleep(2000);
    }

    // The server is back once its null sink plays at a device's pace (start() waits for it).
    ASSERT_TRUE(server.start());
    const auto back = MonitorRecorder::Clock::now();
    ASSERT_TRUE(recorder.start());
    std::this_thread::sleep_until(back + 1s);
    orbelune.clickAt(window, newQuestion);
    const auto click = MonitorRecorder::Clock::now();
    EXPECT_TRUE(recorder.waitForSoundToEnd(click, 500ms, 30s)) << "no cadence ended";
    // A stall inside the cadence must be heard as a gap, not taken for its end; a cadence that
    // begins late is still recorded whole.
    std::this_thread::sleep_until(click + 10s);
    recorder.stop();

    const std::vector<AskedQuestion> asked = orbelune.askedQuestions();
    ASSERT_EQ(asked.size(), 1u) << orbelune.errors().toStdString();
    const AskedQuestion& q = asked.front();
    const CadenceNotes cadence = cadenceOf(q.mode, q.tonic, q.answer);
    const ChordListener listener(recorder.left());
    // Listened to from a little before the click's frame: the recording's clock is read by a
    // thread of the test's own, which a busy machine may hold up, and once it put the click 60 ms
    // late, after the cadence's first attack. Nothing sounds in the second before the click.
    const HeardCadence heard =
        hearCadence(listener, recorder.frameAt(click) - MonitorRecorder::rate / 10,
                    static_cast<std::int64_t>(listener.audio().size()), cadence, q.mode);
    if (!heard.problem.isEmpty() || !heard.identified) {
        // Kept in the test's folder, to be aligned with the synthesizer's own rendering.
        const std::string kept =
            std::string("SoundWithItsServer.") +
            (c.serverStartsLater ? "serverStartsLater." : "serverLostAndBack.") +
            std::to_string(QCoreApplication::applicationPid()) + ".wav";
        recorder.keep(kept);
        std::printf("the recording is kept in %s; the click is at frame %lld, attacks at",
                    kept.c_str(), static_cast<long long>(recorder.frameAt(click)));
        for (const std::int64_t attack : listener.attacks())
            std::printf(" %lld", static_cast<long long>(attack));
        std::printf("\n");
    }
    EXPECT_TRUE(heard.problem.isEmpty())
        << heard.problem.toStdString() << " (" << cadence.name.toStdString() << ")\n"
        << orbelune.errors().toStdString();
    EXPECT_TRUE(heard.identified) << cadence.name.toStdString();
    // How long after the click it began, for the record: 47 to 60 ms in 19 recordings of 20
    // beside load (in the 20th a stall of the server moved the cadence's end). It was 2 s later
    // whenever the program's stream met the tests' idle null sink in its first round, before the
    // server opened its socket only once its sink played at a device's pace.
    const double beganMs = double(heard.onsets[0] - recorder.frameAt(click)) * 1000 / 44100;
    RecordProperty("cadenceBeganMs", static_cast<int>(beganMs));
    std::printf("the cadence began %.0f ms after the click\n", beganMs);

    // Missing, then back: one line each, each also a desktop notification.
    const QString errors = orbelune.errors();
    const qsizetype missing = errors.indexOf(QString::fromUtf8(c.missing));
    EXPECT_EQ(errors.count(QString::fromUtf8(c.missing)), 1) << errors.toStdString();
    EXPECT_EQ(errors.count(QStringLiteral("le son est rétabli")), 1) << errors.toStdString();
    EXPECT_LT(missing, errors.indexOf(QStringLiteral("le son est rétabli")))
        << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundWithItsServer, testing::ValuesIn(serverCases),
                         [](const testing::TestParamInfo<ServerCase>& info) {
                             return std::string(info.param.serverStartsLater ? "serverStartsLater"
                                                                             : "serverLostAndBack");
                         });
