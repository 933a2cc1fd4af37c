#pragma once

#include <QLabel>
#include <QTest>
#include <QWidget>

// Waits until the progression window's readings of the history have ended and their figures
// show: its notices say "Lecture…" meanwhile, the review's too while it is seen.
inline bool readingsEnded(QWidget* window, int longestMs = 20000) {
    const auto reading = [window] {
        for (const char* name : {"notice", "reviewNotice"}) {
            const auto* notice = window->findChild<QLabel*>(QString::fromLatin1(name));
            if (notice && notice->text() == u"Lecture…")
                return true;
        }
        return false;
    };
    return QTest::qWaitFor([&reading] { return !reading(); }, longestMs);
}
