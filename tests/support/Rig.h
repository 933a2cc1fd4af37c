#pragma once

#include "exercise/Exercise.h"
#include "exercise/Handlers.h"
#include "fakes/MidiRecorder.h"
#include "fakes/RecordingWindow.h"
#include "fakes/SimulatedClock.h"
#include "records/journal/SeriesJournal.h"
#include "records/log/ResultsLog.h"
#include "sound/Umidi.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A recorder that records the clock's waits from the start, the port's opening included.
struct AttachedRecorder : MidiRecorder {
    AttachedRecorder(int devices, SimulatedClock& clock) : MidiRecorder(devices) { attach(clock); }
};

// The whole exercise without a window: simulated clock from 2024-12-14 09:00:00 UTC, a recording
// MIDI output (or none), a recording window, and a results log ("Vantelis") and the series'
// journals ("journaux") in a temporary folder, or in the folder given.
struct Rig {
    explicit Rig(int midiDevices = 1, const QString& decimalSeparator = QStringLiteral("."),
                 const QString& place = {})
        : clock(QDateTime(QDate(2024, 12, 14), QTime(9, 0))), recorder(midiDevices, clock),
          midi(recorder, clock, [this](const QString& text) { window.showMessage(text); }),
          log((place.isEmpty() ? folder.path() : place) + QStringLiteral("/Vantelis")),
          journal((place.isEmpty() ? folder.path() : place) + QStringLiteral("/journaux")),
          exercise(window, midi, clock, log, journal, decimalSeparator) {}

    // Runs the creation handler and forgets what it recorded.
    Rig& started() {
        exercise.FormCreate();
        recorder.clear();
        window.clear();
        return *this;
    }

    // Runs what a click on the control of that designer name starts.
    void click(const char* control) {
        const std::optional<Control> named = controlNamed(QString::fromLatin1(control));
        ASSERT_TRUE(named) << control;
        const Handler* handler = handlerOf(*named);
        ASSERT_TRUE(handler) << control << " starts nothing";
        handler->run(exercise);
    }

    // The messages that reached the output, in order.
    std::vector<std::uint32_t> messages() const {
        std::vector<std::uint32_t> out;
        for (const auto& e : recorder.events())
            if (e.kind == MidiRecorder::Event::Message)
                out.push_back(e.value);
        return out;
    }

    ExerciseState& state() { return exercise.state; }

    QTemporaryDir folder;
    SimulatedClock clock;
    AttachedRecorder recorder;
    RecordingWindow window;
    TMidi midi;
    ResultsLog log;
    SeriesJournal journal;
    Exercise exercise;
};
