// The program without a display: one line in French, like every other text of the program, that
// says how to try it on a virtual display, a non-zero status, and none of the toolkit's plugin
// errors.
#include "tools/harness/ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QFileInfo>

TEST(ProgramStart, withoutDisplaySaysSoInOneFrenchLineAndFails) {
    const FinishedRun run = runWithoutDisplay({});
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("orbelune : aucun affichage (ni DISPLAY ni "
                                                  "WAYLAND_DISPLAY n'est défini) ; ")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("affichage virtuel : xvfb-run -a ")))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("qt."))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
}

// DISPLAY names a display where nothing answers: the same kind of line, a status of 1, and
// none of the toolkit's abort.
TEST(ProgramStart, onADisplayThatDoesNotAnswerSaysSoInOneFrenchLineAndFails) {
    int number = 200;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));
    const FinishedRun run = runWithoutDisplay({}, environment);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(
        QStringLiteral("orbelune : l'affichage :%1 (DISPLAY) ne répond pas ; ").arg(number)))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("affichage virtuel : xvfb-run -a ")))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
}
