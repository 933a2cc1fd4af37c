/*
 * Helpers that start the program under test, wait for its first question, or take away its sound.
 * withoutSound() only sets the environment, so it must come before the start.
 */
#include "tests/support/ProgramStart.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

void startOnDisplay(ProgramOnDisplay& program, QString& window, const QStringList& arguments) {
    // ASSERT macros return from the function, which must therefore be void; the window's
    // identifier leaves through the reference.
    ASSERT_TRUE(program.start(arguments)) << "the program did not start";
    window = program.mainWindow();
    ASSERT_FALSE(window.isEmpty())
        << "the main window did not appear: " << program.errors().toStdString();
    QThread::msleep(500);
}

std::optional<AskedQuestion> firstQuestion(const ProgramOnDisplay& program) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        // Looks every 20 ms and takes the oldest entry in the list, so a question asked before the
        // call is returned at once.
        if (const std::vector<AskedQuestion> asked = program.askedQuestions(); !asked.empty())
            return asked.front();
        QThread::msleep(20);
    }
    return std::nullopt;
}

bool withoutSound(ProgramOnDisplay& program, const QTemporaryDir& folder) {
    QFile emptyConfiguration(folder.filePath(QStringLiteral("asound.conf")));
    if (!emptyConfiguration.open(QIODevice::WriteOnly))
        return false;
    emptyConfiguration.close();
    program.setEnvironment(QStringLiteral("PULSE_SERVER"),
                           QStringLiteral("unix:/nonexistent/orbelune-test-no-server"));
    program.setEnvironment(QStringLiteral("ALSA_CONFIG_PATH"), emptyConfiguration.fileName());
    return true;
}
