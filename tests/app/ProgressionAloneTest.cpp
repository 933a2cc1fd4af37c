// The progression window opened alone (orbelune --progression, as the desktop entry's second
// action opens it), on the virtual display: with an audio server of the test's own, the
// review's keys play the chosen question's cadence and the cadence of its first answer on an
// output of the program's own, heard on the server's sink, and the program ends normally when
// the window is closed in the middle of a cadence; without an audio server or any ALSA device
// the port opens on nothing that sounds now: no box comes, one line says why, and the keys
// leave the window as it was.
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"
#include "tests/support/HistoryFile.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/PulseServer.h"
#include "tools/harness/CadenceHearing.h"
#include "tools/harness/MonitorRecorder.h"
#include "tools/harness/ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The question to review: in E minor (tonic 52) towards G major (button 6), first answered
// with button 8, B minor, then right; root-position chords.
constexpr int mode = 1, tonic = 52, expected = 6, firstAnswer = 8;

// A cadence has ended once its release has died away for this long; the first may begin late,
// as the sound loads.
constexpr std::chrono::milliseconds quiet(500);
constexpr std::chrono::milliseconds cadenceLimit(30000);
// A cadence heard again lasts some 4.5 s; the recording goes on this long after the key, so
// that a stall inside it is heard as a gap, not taken for its end.
constexpr std::chrono::milliseconds wholeCadence(6000);
// What the program says, on its diagnostics, once the review shows the question above.
const QString reviewShown = QStringLiteral("review: first page shown, 1 questions");

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limit.count())
            return false;
        QThread::msleep(100);
    }
    return true;
}

// Where the chord attacks are heard in [from, to), in milliseconds after `from`: what a
// failure needs to tell a chord heard twice from a gap in the sound.
std::string attacksAfter(const ChordListener& listener, std::int64_t from, std::int64_t to) {
    std::string out;
    for (const std::int64_t attack : listener.attacks())
        if (attack >= from && attack < to)
            out += " " + std::to_string((attack - from) * 1000 / MonitorRecorder::rate) + " ms";
    return out;
}

// The program's visible windows.
QStringList visibleWindows(const ProgramOnDisplay& program) {
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(program.program.processId())})
        .split(u'\n', Qt::SkipEmptyParts);
}

class ProgressionAlone : public testing::Test {
protected:
    void SetUp() override {
        if (const QString why =
                ProgramOnDisplay::unavailable({QStringLiteral("xdotool"), QStringLiteral("pactl")});
            !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        if (const QString why = PulseServer::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        {
            History history(file.path);
            HistoryRecorder recorder(history);
            const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
            recorder.seriesStarted(start);
            recorder.questionAsked(start.addSecs(10), mode, tonic, expected <= 5, expected);
            recorder.wrongAnswer(firstAnswer);
            recorder.questionSettled(true, 12);
        }
        ASSERT_EQ(file.rows(QStringLiteral("SELECT count(*) FROM questions")),
                  QStringList{QStringLiteral("1")});
    }

    // Starts the progression window alone on the history above, in a program that records what
    // the sound does; gives the window, once shown.
    QString startAlone(ProgramOnDisplay& orbelune) {
        orbelune.setEnvironment(QStringLiteral("XDG_DATA_HOME"), file.dataHome);
        orbelune.setEnvironment(
            QStringLiteral("QT_LOGGING_RULES"),
            QStringLiteral("orbelune.audio.debug=true\norbelune.progression.debug=true"));
        if (!orbelune.start({QStringLiteral("--progression")}))
            return {};
        const QString title = orbelune.firstWindowTitle();
        EXPECT_TRUE(title.contains(QStringLiteral("Progression"))) << title.toStdString();
        const QStringList windows = visibleWindows(orbelune);
        return windows.size() == 1 ? windows.front() : QString();
    }

    HistoryFile file;
};

} // namespace

TEST_F(ProgressionAlone, theReviewsKeysPlayTheCadencesOnAnOutputOfItsOwn) {
    PulseServer server;
    ASSERT_TRUE(server.start());
    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start());
    ProgramOnDisplay orbelune; // after the server: it plays there
    const QString window = startAlone(orbelune);
    ASSERT_FALSE(window.isEmpty()) << orbelune.errors().toStdString();
    QThread::msleep(500); // let it settle after being mapped

    // The review's tab, then its keys once its question, the only one, is read and chosen: the
    // history is read on a thread of the window's own, which a busy machine may hold up.
    orbelune.typeKeys(window, {QStringLiteral("alt+r")});
    ASSERT_TRUE(eventually([&] { return orbelune.errors().contains(reviewShown); }))
        << orbelune.errors().toStdString();
    QThread::msleep(300);
    std::vector<MonitorRecorder::Clock::time_point> pressed;
    for (const char* key : {"alt+c", "alt+m"}) {
        orbelune.typeKeys(window, {QString::fromLatin1(key)});
        pressed.push_back(MonitorRecorder::Clock::now());
        EXPECT_TRUE(recorder.waitForSoundToEnd(pressed.back(), quiet, cadenceLimit))
            << "no cadence ended within " << cadenceLimit.count() << " ms of " << key;
        std::this_thread::sleep_until(pressed.back() + wholeCadence);
    }
    recorder.stop();

    const ChordListener listener(recorder.left());
    const CadenceNotes cadences[] = {cadenceOf(mode, tonic, expected),
                                     cadenceOf(mode, tonic, firstAnswer)};
    const std::int64_t from[] = {recorder.frameAt(pressed[0]), recorder.frameAt(pressed[1])};
    const std::int64_t to[] = {from[1], static_cast<std::int64_t>(listener.audio().size())};
    for (std::size_t k = 0; k < 2; ++k) {
        const HeardCadence heard = hearCadence(listener, from[k], to[k], cadences[k], mode);
        // Each chord is told apart from every other the exercise plays there; the lengths
        // follow the window's timer, whose lateness on a busy machine is not the point here.
        EXPECT_TRUE(heard.identified)
            << (k == 0 ? "Alt+C: " : "Alt+M: ") << heard.problem.toStdString() << " ("
            << cadences[k].name.toStdString() << "); attacks heard at"
            << attacksAfter(listener, from[k], to[k]) << "\n"
            << orbelune.errors().toStdString();
        for (std::size_t c = 0; c < 3; ++c)
            RecordProperty("cadence" + std::to_string(k + 1) + "chord" + std::to_string(c + 1) +
                               "Ms",
                           std::to_string(heard.lengthsMs[c]));
    }

    // Closed in the middle of a cadence: the window goes, then the port, and the program ends
    // normally.
    orbelune.typeKeys(window, {QStringLiteral("alt+c")});
    QThread::msleep(1000);
    orbelune.typeKeys(window, {QStringLiteral("ctrl+w")});
    ASSERT_TRUE(orbelune.program.waitForFinished(30000)) << "the program did not end";
    EXPECT_EQ(orbelune.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orbelune.program.exitCode(), 0) << orbelune.errors().toStdString();
}

TEST_F(ProgressionAlone, withoutSoundNoBoxComesAndOneLineSaysWhy) {
    QTemporaryDir alsa;
    ProgramOnDisplay orbelune;
    ASSERT_TRUE(withoutSound(orbelune, alsa));
    const QString window = startAlone(orbelune);
    ASSERT_FALSE(window.isEmpty()) << orbelune.errors().toStdString();

    // The port opens once the window shows, and finds nothing: one line says why.
    const QString noOutput = QStringLiteral("pas de son, aucune sortie MIDI ne s'ouvre");
    ASSERT_TRUE(eventually([&] { return orbelune.errors().contains(noOutput); }))
        << orbelune.errors().toStdString();
    orbelune.typeKeys(window, {QStringLiteral("alt+r")});
    QThread::msleep(300);
    orbelune.typeKeys(window, {QStringLiteral("alt+c")});
    QThread::msleep(1000);
    EXPECT_EQ(visibleWindows(orbelune), QStringList{window}) << "a box came";
    EXPECT_EQ(orbelune.errors().count(noOutput), 1) << orbelune.errors().toStdString();

    orbelune.typeKeys(window, {QStringLiteral("ctrl+w")});
    ASSERT_TRUE(orbelune.program.waitForFinished(30000)) << "the program did not end";
    EXPECT_EQ(orbelune.program.exitCode(), 0) << orbelune.errors().toStdString();
}
