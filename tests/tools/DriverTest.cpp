#include "tests/support/FileBytes.h"

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

struct DriverRun {
    int status;
    QStringList out;
    QString err;
    QByteArray bytes; // standard output as it came
};

// Runs the scenario driver with a scenario, its documents folder in a fresh temporary home.
DriverRun drive(const QByteArray& scenario, const QStringList& arguments = {}) {
    QTemporaryDir home;
    QProcess driver;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    driver.setProcessEnvironment(env);
    driver.start(QStringLiteral(ORBELUNE_DRIVE), arguments);
    driver.write(scenario);
    driver.closeWriteChannel();
    driver.waitForFinished(30000);
    const QByteArray out = driver.readAllStandardOutput();
    return {driver.exitCode(), QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts),
            QString::fromUtf8(driver.readAllStandardError()), out};
}
DriverRun drive(const QString& scenario, const QStringList& arguments = {}) {
    return drive(scenario.toUtf8(), arguments);
}

QByteArray golden(const char* file) {
    const QByteArray bytes = bytesOf(QStringLiteral(ORBELUNE_GOLDEN "/") + QLatin1String(file));
    EXPECT_FALSE(bytes.isEmpty()) << file;
    return bytes;
}

// Where two texts part, with the line of each, so that a failure says what changed.
std::string firstDifference(const QByteArray& expected, const QByteArray& actual) {
    const QList<QByteArray> want = expected.split('\n'), got = actual.split('\n');
    for (qsizetype k = 0; k < std::max(want.size(), got.size()); ++k) {
        const QByteArray a = k < want.size() ? want[k] : "(nothing)";
        const QByteArray b = k < got.size() ? got[k] : "(nothing)";
        if (a != b)
            return "line " + std::to_string(k + 1) + ": expected \"" + a.toStdString() +
                   "\", got \"" + b.toStdString() + '"';
    }
    return "the same lines";
}

} // namespace

TEST(Driver, StartsPlaysAndShutsDownAtEndOfInput) {
    // The comment and the blank line must pass without an error or a status other than 0.
    const DriverRun run = drive(QStringLiteral("# a comment\n\nat 2024-12-14 10:00:00.500\nstate\n"
                                               "click BitBtn1\nwait 2000\nclick BitBtn3\n"));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.first(), u"midi B0 7B 00");
    EXPECT_EQ(run.out.at(15), u"midi BF 7B 00");
    EXPECT_EQ(run.out.at(16), u"size 640 480");
    const QString state = run.out.filter(QStringLiteral("state ")).first();
    EXPECT_TRUE(state.startsWith(QStringLiteral(
        "state tonique=0 mode=1 rang=1 questions=0 justes=0 fausses=0 abandons=0 reponse=0 "
        "degre=0 encours=0 majeur=0 notesur20=21 heure=0 debut=0 fin=0 reflexion=0 ordre=")))
        << state.toStdString();
    // The text after the last equals sign is the value of ordre, a list of ten items separated by
    // commas.
    EXPECT_EQ(state.section(u'=', -1).split(u',').size(), 10);
    EXPECT_TRUE(run.out.contains(QStringLiteral("sleep 2000")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("pump")));
    EXPECT_EQ(run.out.last(), u"midi BF 7B 00"); // shut-down silences the 16 channels
}

TEST(Driver, WithoutDeviceShowsTheBoxAndPrintsNoMidi) {
    const DriverRun run =
        drive(QStringLiteral("click BitBtn1\n"), {QStringLiteral("--no-midi-device")});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out.first(), QStringLiteral("box \"Aucun instrument MIDI n'a été trouvé\""));
    EXPECT_TRUE(run.out.filter(QStringLiteral("midi ")).isEmpty());
    // The whole list is compared, so a further wait, or the same ones in another order, would
    // fail.
    EXPECT_EQ(run.out.filter(QStringLiteral("sleep ")),
              (QStringList{"sleep 2000", "sleep 1000", "sleep 1500"}));
}

TEST(Driver, UnknownCommandStopsWithStatusTwo) {
    // An unknown verb, an unknown control and unusable arguments all get the same error, which
    // quotes the whole line. The state command after it must print nothing, which shows that the
    // run stopped there.
    for (const char* bad : {"jump", "click Button11", "wait soon", "choose nothing"}) {
        const DriverRun run = drive(QString::fromLatin1(bad) + QStringLiteral("\nstate\n"));
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_EQ(run.err.trimmed(), QStringLiteral("error \"unknown command: %1\"").arg(bad));
        EXPECT_TRUE(run.out.filter(QStringLiteral("state ")).isEmpty());
    }
}

TEST(Driver, CloseWithoutQuestionEndsTheRunAtOnce) {
    const DriverRun run = drive(QStringLiteral("click BitBtn5\nclick BitBtn1\n"));
    ASSERT_EQ(run.status, 0);
    const int close = run.out.indexOf(QStringLiteral("close"));
    // indexOf gives -1 when the line is absent, which would make the count below meaningless.
    ASSERT_GE(close, 0);
    // With the close at index 20, the output must have 37 lines: 37 - 20 - 1 = 16. A line printed
    // by the second click would raise the count.
    EXPECT_EQ(run.out.size() - close - 1, 16); // only the shut-down's All Notes Off follow
}

// Four series played as a student plays them (right and wrong answers, replays, abandons, a mode
// change, a score reset, a question across midnight, the close with a question open): what the
// window is told, the MIDI output's messages and waits, and the results log's bytes are those
// recorded once, byte for byte.
TEST(Driver, FourSeriesGiveTheRecordedTranscriptAndLog) {
    const QTemporaryDir logs;
    const QString folder = logs.path() + QStringLiteral("/Vantelis");
    const DriverRun run =
        drive(golden("four-series.scenario"), {QStringLiteral("--log-folder"), folder});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QByteArray transcript = golden("four-series.transcript");
    EXPECT_TRUE(run.bytes == transcript) << firstDifference(transcript, run.bytes);
    const QByteArray log = golden("four-series.log");
    const QByteArray written = bytesOf(folder + QStringLiteral("/Résultats.txt"));
    EXPECT_TRUE(written == log) << firstDifference(log, written);
}

// The driver starts on the drill named, as the program does: the mode label names it, the
// buttons of the answers it does not ask are disabled, and a wrong name stops it at once.
TEST(Driver, StartsOnTheDrillNamed) {
    const DriverRun run = drive(QStringLiteral("state\n"),
                                {QStringLiteral("--exercice"), QStringLiteral("indirects")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("text Label1 \"Tons voisins indirects\"")));
    EXPECT_EQ(run.out.filter(QStringLiteral("disable ")),
              (QStringList{"disable Button3", "disable Button4", "disable Button5",
                           "disable Button6", "disable Button7", "disable Button8"}));
    const QString order = run.out.filter(QStringLiteral("state ")).first().section(u'=', -1);
    // The four answers in the first slots, the others free.
    QStringList sorted = order.split(u',');
    EXPECT_EQ(sorted.mid(4), QStringList(6, QStringLiteral("100"))) << order.toStdString();
    sorted = sorted.mid(0, 4);
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    EXPECT_EQ(sorted, (QStringList{"1", "2", "9", "10"})) << order.toStdString();

    const DriverRun wrong = drive(QString(), {QStringLiteral("--exercice"), QStringLiteral("x")});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.err.startsWith(QStringLiteral("error \"Exercice « x » inconnu")))
        << wrong.err.toStdString();
}

// The targeted drill keeps nothing of its own: started again on the same history, it takes up
// where the student stopped, the key they answered by mistake asked first.
TEST(Driver, TheTargetedDrillTakesUpFromTheHistoryAfterARestart) {
    const QTemporaryDir folder;
    const QStringList arguments = {QStringLiteral("--exercice"), QStringLiteral("cible"),
                                   QStringLiteral("--history"),
                                   folder.filePath(QStringLiteral("progression.sqlite"))};
    const auto answerOf = [](const DriverRun& run) {
        const QStringList states = run.out.filter(QStringLiteral("state "));
        return states.isEmpty() ? 0
                                : states.first()
                                      .section(QStringLiteral("reponse="), 1)
                                      .section(u' ', 0, 0)
                                      .toInt();
    };
    // The driver's clock is its own: on an empty history, the first question is always the same.
    const DriverRun first = drive(QStringLiteral("click BitBtn1\nstate\n"),
                                  {QStringLiteral("--exercice"), QStringLiteral("cible")});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    const int asked = answerOf(first);
    ASSERT_TRUE(asked >= 1 && asked <= 10);
    const int mistaken = asked == 1 ? 2 : 1;
    const DriverRun played =
        drive(QStringLiteral("click BitBtn1\nstate\nwait 2000\nclick Button%1\nwait 1000\nclick "
                             "Button%2\n")
                  .arg(mistaken)
                  .arg(asked),
              arguments);
    ASSERT_EQ(played.status, 0) << played.err.toStdString();
    ASSERT_EQ(answerOf(played), asked);

    const DriverRun again = drive(QStringLiteral("click BitBtn1\nstate\n"), arguments);
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("text Label1 \"Entraînement ciblé\"")));
    EXPECT_EQ(answerOf(again), mistaken);
}
