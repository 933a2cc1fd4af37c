#pragma once

#include "exercise/Cadence.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <vector>

class TMidi;

// Plays a cadence again through the program's port without holding the window's thread: each
// chord's Note On messages, its length on a timer, then its Note Off messages, as the exercise
// sends them. It falls silent at once when the port is about to play for the exercise, and
// when stopped or destroyed. Window's thread only.
class CadenceReplay : public QObject {
    Q_OBJECT

public:
    explicit CadenceReplay(TMidi& port, QObject* parent = nullptr);
    ~CadenceReplay() override;
    CadenceReplay(const CadenceReplay&) = delete;
    CadenceReplay& operator=(const CadenceReplay&) = delete;

    // Starts the cadence from its first chord, after silencing one still playing.
    void play(const std::array<Cadence::Chord, 3>& chords);
    // Any chords, one after the other: a chord heard alone, or a cadence at another tempo.
    void playChords(std::vector<Cadence::Chord> chords);
    // The notes held are released; nothing more of the cadence sounds.
    void stop();
    bool playing() const { return next_ <= chords_.size(); }

    // Releases the chord sounding and sounds the next one; returns how long that one lasts in
    // milliseconds, or -1 once the last is released. The timer runs it; so can a test, in
    // simulated time.
    int step();

signals:
    // The cadence ended, was stopped, or gave way to the exercise.
    void finished();

private:
    void release();

    TMidi& port_;
    QTimer timer_;
    std::vector<Cadence::Chord> chords_;
    std::size_t next_ = 1; // the chord to sound at the next step; past the end when idle
    std::vector<int> held_;
};
