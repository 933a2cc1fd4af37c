// The real program on the virtual display that the test command starts, driven with a real
// input tool: a new question, a degree button, the close button; the series' line must be in
// the results log. Without a sound output the program first shows that no MIDI instrument was
// found, and the test presses OK.
#include "tests/support/ProgramStart.h"
#include "tools/harness/ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRect>
#include <QThread>

namespace {

const QPoint closeButton = QRect(608, 8, 25, 25).center(); // BitBtn5

// The results log's lines, the header first.
QStringList logLines(const ProgramOnDisplay& orbelune) {
    QFile log(orbelune.logPath());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(log.readAll()).split(QStringLiteral("\r\n"));
}

// The key of the main row that gives that answer: 1 to 9, and 0 for 10.
QString digitKey(int answer) { return QString::number(answer % 10); }

} // namespace

TEST(EndToEnd, aQuestionAnsweredThenClosedWritesTheSeriesLine) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgramOnDisplay orbelune;
    QString window;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(orbelune, window));

    // The clicks made while the cadence sounds wait in the window's queue.
    orbelune.clickAt(window, QRect(179, 375, 66, 66).center()); // BitBtn1: a new question
    orbelune.clickAt(window, QRect(229, 134, 66, 66).center()); // Button4: right or wrong
    orbelune.clickAt(window, closeButton);                      // BitBtn5: save and close

    QProcess& program = orbelune.program;
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const QStringList lines = logLines(orbelune);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString(); // the header, the line, nothing
    EXPECT_EQ(lines[0], QStringLiteral("Résultat des tests"));
    EXPECT_TRUE(
        lines[1].contains(QStringLiteral(" Orbelune , Accords fondamentaux, Questions: 1,")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].isEmpty());
    RecordProperty("noInstrumentBox", orbelune.sawMessageBox() ? "shown" : "not shown");
}

// The progression window alone, as the desktop entry's second action opens it.
TEST(EndToEnd, theProgressionOptionOpensTheProgressionWindowAlone) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgramOnDisplay orbelune;
    ASSERT_TRUE(orbelune.start({QStringLiteral("--progression")}));
    const QString title = orbelune.firstWindowTitle();
    EXPECT_TRUE(title.contains(QStringLiteral("Progression"))) << title.toStdString();
}

// The keys, typed on the real keyboard of the virtual display: N asks, the program says which
// answer it expects, a wrong digit and then the right one answer while the cadence sounds (they
// wait in the queue); the series' line counts one right and one wrong answer.
TEST(EndToEnd, aQuestionAnsweredWithTheKeys) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgramOnDisplay orbelune;
    orbelune.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                            QStringLiteral("orbelune.exercise.debug=true"));
    QString window;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(orbelune, window));

    orbelune.typeKeys(window, {QStringLiteral("n")});
    const std::optional<AskedQuestion> asked = firstQuestion(orbelune);
    ASSERT_TRUE(asked) << "no question asked: " << orbelune.errors().toStdString();
    const int answer = asked->answer;
    ASSERT_GE(answer, 1);
    ASSERT_LE(answer, 10);
    orbelune.typeKeys(window, {digitKey(answer % 10 + 1), digitKey(answer)});
    orbelune.clickAt(window, closeButton);

    QProcess& program = orbelune.program;
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList lines = logLines(orbelune);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    EXPECT_TRUE(
        lines[1].contains(QStringLiteral("Questions: 1, Justes: 1, Fausses: 1, Abandons: 0")))
        << lines[1].toStdString() << " (answer " << answer << ")";
}

// A drill of fewer answers in the real program: the keys of the answers it does not ask do
// nothing, nor do clicks on their buttons, greyed; its questions are its own, and its line in
// the results log names it.
TEST(EndToEnd, aRestrictedDrillAsksItsOwnAnswersAndIgnoresTheOthersKeys) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgramOnDisplay orbelune;
    orbelune.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                            QStringLiteral("orbelune.exercise.debug=true"));
    QString window;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(
        orbelune, window, {QStringLiteral("--exercice"), QStringLiteral("indirects")}));

    orbelune.typeKeys(window, {QStringLiteral("n")});
    const std::optional<AskedQuestion> asked = firstQuestion(orbelune);
    ASSERT_TRUE(asked) << "no question asked: " << orbelune.errors().toStdString();
    const int answer = asked->answer;
    EXPECT_TRUE(answer == 1 || answer == 2 || answer == 9 || answer == 10) << answer;
    // The direct neighbours' keys, then their buttons (Button4 and Button7), then the right key.
    orbelune.typeKeys(window, {QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("6"),
                               QStringLiteral("8")});
    orbelune.clickAt(window, QRect(229, 134, 66, 66).center());
    orbelune.clickAt(window, QRect(91, 250, 66, 66).center());
    orbelune.typeKeys(window, {digitKey(answer)});
    orbelune.clickAt(window, closeButton);

    QProcess& program = orbelune.program;
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList lines = logLines(orbelune);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(
        " Orbelune , Tons voisins indirects, Questions: 1, Justes: 1, Fausses: 0, Abandons: 0")))
        << lines[1].toStdString() << " (answer " << answer << ")";
}

// The targeted drill through the real program, started twice on the same home: the key
// answered by mistake in the first run is the first question of the next, read from its history.
TEST(EndToEnd, theTargetedDrillAsksFirstWhatTheLastRunMissed) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QStringList targeted = {QStringLiteral("--exercice"), QStringLiteral("cible")};
    ProgramOnDisplay first;
    first.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                         QStringLiteral("orbelune.exercise.debug=true"));
    QString window;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(first, window, targeted));
    first.typeKeys(window, {QStringLiteral("n")});
    const std::optional<AskedQuestion> asked = firstQuestion(first);
    ASSERT_TRUE(asked) << "no question asked: " << first.errors().toStdString();
    const int mistaken = asked->answer % 10 + 1;
    first.typeKeys(window, {digitKey(mistaken), digitKey(asked->answer)});
    first.clickAt(window, closeButton);
    ASSERT_TRUE(first.program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(first.program.exitCode(), 0);

    ProgramOnDisplay next;
    next.shareHomeWith(first);
    next.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                        QStringLiteral("orbelune.exercise.debug=true"));
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(next, window, targeted));
    next.typeKeys(window, {QStringLiteral("n")});
    const std::optional<AskedQuestion> again = firstQuestion(next);
    ASSERT_TRUE(again) << "no question asked: " << next.errors().toStdString();
    EXPECT_EQ(again->answer, mistaken) << "first asked " << asked->answer;
    next.clickAt(window, closeButton);
    ASSERT_TRUE(next.program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(next.program.exitCode(), 0);
}

// A drill chosen in the progression window's tab "Exercices" (Ctrl+P, Alt+X, the list's
// Alt+E, Alt+J) starts in the exercise's window: its questions and its line are the drill's.
TEST(EndToEnd, aDrillChosenInTheProgressionWindowIsPlayedInTheExercise) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgramOnDisplay orbelune;
    orbelune.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                            QStringLiteral("orbelune.exercise.debug=true"));
    QString window;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(orbelune, window));

    orbelune.typeKeys(window, {QStringLiteral("ctrl+p")});
    QString progression;
    for (int tries = 0; tries < 100 && progression.isEmpty(); ++tries) {
        QThread::msleep(100);
        for (const QString& w :
             xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(orbelune.program.processId())})
                 .split(u'\n', Qt::SkipEmptyParts))
            if (xdotool({QStringLiteral("getwindowname"), w})
                    .contains(QStringLiteral("Progression")))
                progression = w;
    }
    ASSERT_FALSE(progression.isEmpty()) << "no progression window";
    // The second drill of the list, the direct neighbours; each key once the former is handled.
    // Escape closes the progression window, which would lie over the exercise's close button.
    for (const char* key : {"alt+x", "alt+e", "Down", "alt+j", "Escape"}) {
        QThread::msleep(500);
        orbelune.typeKeys(progression, {QString::fromLatin1(key)});
    }
    QThread::msleep(500);

    orbelune.typeKeys(window, {QStringLiteral("n")});
    const std::optional<AskedQuestion> asked = firstQuestion(orbelune);
    ASSERT_TRUE(asked) << "no question asked: " << orbelune.errors().toStdString();
    const int answer = asked->answer;
    EXPECT_TRUE(answer >= 3 && answer <= 8) << answer;
    orbelune.typeKeys(window, {digitKey(answer)});
    orbelune.clickAt(window, closeButton);

    QProcess& program = orbelune.program;
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList lines = logLines(orbelune);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(
        " Orbelune , Tons voisins directs, Questions: 1, Justes: 1, Fausses: 0, Abandons: 0")))
        << lines[1].toStdString() << " (answer " << answer << ")";
}
