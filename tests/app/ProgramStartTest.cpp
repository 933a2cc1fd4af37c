// The program without a display: one line that says how to try it on a virtual display, a
// non-zero status, and none of the toolkit's plugin errors.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

TEST(ProgramStart, withoutDisplaySaysSoInOneLineAndFails) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORBELUNE_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(20000));

    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(errors.count(u'\n'), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("xvfb-run -a "))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("qt."))) << errors.toStdString();
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
}
