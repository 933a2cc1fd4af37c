// The real program on the virtual display that the test command starts, driven with a real
// input tool: a new question, a degree button, the close button; the series' line must be in
// the results log. Without a sound output the program first shows that no MIDI instrument was
// found, and the test presses OK.
#include "ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRect>
#include <QThread>

TEST(EndToEnd, aQuestionAnsweredThenClosedWritesTheSeriesLine) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgramOnDisplay orbelune;
    ASSERT_TRUE(orbelune.start());
    const QString window = orbelune.mainWindow();
    ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
    QThread::msleep(500); // let it settle after being mapped

    // The clicks made while the cadence sounds wait in the window's queue.
    orbelune.clickAt(window, QRect(179, 375, 66, 66).center()); // BitBtn1: a new question
    orbelune.clickAt(window, QRect(229, 134, 66, 66).center()); // Button4: right or wrong
    orbelune.clickAt(window, QRect(608, 8, 25, 25).center());   // BitBtn5: save and close

    QProcess& program = orbelune.program;
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    QFile log(orbelune.logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "no results log";
    const QString text = QString::fromLatin1(log.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << text.toStdString(); // the header, the line, nothing after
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
