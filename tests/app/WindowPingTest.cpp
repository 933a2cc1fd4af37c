// The desktop never takes the program for hung: while a cadence sounds (some 4.5 s on the
// window's thread), the window answers the window manager's ping (_NET_WM_PING) at once, as a
// window manager asks it, on the virtual display; the clicks made meanwhile still wait for the
// cadence's end (EndToEndTest).
#include "tests/support/ProgramStart.h"
#include "tests/support/WindowManagerPing.h"
#include "tools/harness/ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QThread>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

} // namespace

TEST(WindowPing, theWindowAnswersThePingWhileACadenceSounds) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    WindowManagerPing manager;
    ASSERT_TRUE(manager.connected());
    ProgramOnDisplay orbelune;
    orbelune.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                            QStringLiteral("orbelune.exercise.debug=true"));
    QString window;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(orbelune, window));
    const auto id = static_cast<xcb_window_t>(window.toULong());
    ASSERT_TRUE(manager.announced(id)) << "the window does not list _NET_WM_PING";
    ASSERT_TRUE(manager.ping(id, 1, 5s)) << "no answer to a ping at rest";

    orbelune.clickAt(window, QRect(179, 375, 66, 66).center()); // BitBtn1: a new question
    const std::optional<AskedQuestion> asked = firstQuestion(orbelune);
    ASSERT_TRUE(asked) << "no question asked: " << orbelune.errors().toStdString();
    // Into the cadence's first and second chords, each held some 1.5 s.
    uint32_t stamp = 2;
    for (const auto into : {700ms, 2200ms}) {
        std::this_thread::sleep_until(asked->at + into);
        const std::optional<Clock::duration> answered = manager.ping(id, stamp++, 10s);
        ASSERT_TRUE(answered) << "no answer within 10 s, " << into.count() << " ms into it";
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*answered);
        RecordProperty("answerMs" + std::to_string(into.count()), static_cast<int>(ms.count()));
        std::printf("ping %lld ms into the cadence: answered after %lld ms\n",
                    static_cast<long long>(into.count()), static_cast<long long>(ms.count()));
        EXPECT_LT(ms, 500ms) << into.count() << " ms into the cadence: answered after "
                             << ms.count() << " ms";
    }
}
