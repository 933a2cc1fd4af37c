#pragma once

#include "tests/support/Rig.h"
#include "window/Unit1d.h"
#include "window/WindowControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

// The window run in the test's process, with its exercise: a simulated clock from 2024-12-14
// 09:00:00, a recording MIDI output, and a results log and the series' journals in a temporary
// folder (or in the folders given), on the drill given.
struct WindowRig {
    explicit WindowRig(const QString& logFolder = {}, const QString& journalFolder = {},
                       const Drill& drill = {})
        : clock(QDateTime(QDate(2024, 12, 14), QTime(9, 0))), recorder(1, clock),
          midi(recorder, clock, [](const QString&) {}),
          log(logFolder.isEmpty() ? folder.path() + QStringLiteral("/Vantelis") : logFolder),
          journal(journalFolder.isEmpty() ? folder.path() + QStringLiteral("/journaux")
                                          : journalFolder),
          controls(form), exercise(controls, midi, clock, log, journal, QStringLiteral(".")) {
        // Put together as the program entry does.
        form.bind(exercise);
        form.onClosing([this] { exercise.saveBeforeClosing(); });
        exercise.startWith(drill);
        exercise.FormCreate();
    }

    // Shows the window as the program does and waits until it is on the screen.
    bool show() {
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }

    // The lines of the results log, or none when it does not exist.
    QStringList logLines() const {
        QFile file(log.path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
        lines.removeLast(); // the text after the last line break
        return lines;
    }

    int noteOnCount() const {
        int count = 0;
        for (const auto& e : recorder.events())
            count += e.kind == MidiRecorder::Event::Message && (e.value & 0xF0) == 0x90;
        return count;
    }

    QTemporaryDir folder;
    SimulatedClock clock;
    AttachedRecorder recorder;
    TMidi midi;
    ResultsLog log;
    SeriesJournal journal;
    TForm1 form;
    WindowControls controls;
    Exercise exercise;
};

// A click by the user that reaches the window's queue now and is handled when the window next
// handles its messages: it goes to whichever control lies under the pointer at that moment.
inline void postClick(QWidget* target) {
    QWidget* window = target->window();
    const QPoint local = target->mapTo(window, target->rect().center());
    const QPoint global = window->mapToGlobal(local);
    QWindow* handle = window->windowHandle();
    QCoreApplication::postEvent(handle,
                                new QMouseEvent(QEvent::MouseButtonPress, local, global,
                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(handle,
                                new QMouseEvent(QEvent::MouseButtonRelease, local, global,
                                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

enum class Delivery { Now, Queued };

// A key pressed and released by the user, as the window system hands it to the window: to the
// focused control first, then to the window when the control leaves it. Queued, it waits in the
// window's queue like a click made while a cadence sounds. `scanCode` is the key's place on the
// keyboard, as X11 and Wayland give it.
inline void pressKey(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     quint32 scanCode = 0, Delivery delivery = Delivery::Now) {
    QWindow* handle = window->window()->windowHandle();
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        if (delivery == Delivery::Queued) {
            QCoreApplication::postEvent(handle,
                                        new QKeyEvent(type, key, modifiers, scanCode, 0, 0));
        } else {
            QKeyEvent event(type, key, modifiers, scanCode, 0, 0);
            QCoreApplication::sendEvent(handle, &event);
        }
    }
}

// Watches, while it lives, for the next modal message box (or for every one): notes what it
// shows and presses its OK button.
class BoxAnswerer {
public:
    enum Boxes { Next, Every };
    explicit BoxAnswerer(Boxes boxes = Next) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, boxes] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (boxes == Next)
                timer_.stop();
            shown = true;
            ++count;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            windowIcon = box->windowIcon();
            okOnly = box->standardButtons() == QMessageBox::Ok && box->buttons().size() == 1;
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start();
    }

    bool shown = false;
    int count = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QIcon windowIcon;
    bool okOnly = false;

private:
    QTimer timer_;
};
