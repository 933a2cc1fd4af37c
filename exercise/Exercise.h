#pragma once

#include "ExerciseState.h"
#include "RandomDraw.h"

#include <QString>

#include <cstdint>
#include <functional>

struct CadenceSet;
class Clock;
class ResultsLog;
class TMidi;
class WindowOperations;

// The exercise: its state and the procedures that the window's clicks start. It plays through
// the port, keeps the score, writes the score panel through the window operations and logs each
// finished series.
class Exercise {
public:
    Exercise(WindowOperations& window, TMidi& midi, Clock& clock, ResultsLog& log,
             const QString& decimalSeparator);

    ExerciseState state;

    // Start-up and series.
    void FormCreate();
    void init();
    void permute(std::int32_t n);

    // Cadences.
    void Audition();
    void Audition2();

    // Question cycle.
    void BitBtn1Click();
    void BitBtn4Click();
    void BitBtn3Click();
    void jugement(std::int32_t n);
    void note();
    void maj();

    // Score panel.
    void affiche();

    // End of series and results log.
    void Sauveresul();
    void fondamentauxClick();
    void avecrenversementsClick();
    void Barmezro1Click();
    void BitBtn5Click();

    // What a click on a control or the choice of a menu item runs, by designer name; empty when
    // the exercise has nothing to do for it (BitBtn2, Button25, bid, Choixdutimbre1).
    std::function<void()> handler(const QString& control);

    // The number text of a value cut to n characters, with the separator read at start-up.
    QString numberText(double value, int n) const;

private:
    void playCadence();
    void playChords(const CadenceSet& set, const QString& startPrefix);
    void transpose(const QString& offsets);
    QString answerText() const;

    WindowOperations& window_;
    TMidi& midi_;
    Clock& clock_;
    ResultsLog& log_;
    RandomDraw random_;
    QString decimalSeparator_;
};
