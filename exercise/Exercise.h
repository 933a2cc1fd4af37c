#pragma once

#include "exercise/ExerciseState.h"
#include "host/RandomDraw.h"
#include "records/FirstAnswer.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class Clock;
class ResultsLog;
class SeriesJournal;
class SeriesObserver;
class TMidi;
class WindowOperations;

// The exercise: its state and the procedures that the window's clicks start. It plays through
// the port, keeps the score, writes the score panel through the window operations and logs each
// finished series. The procedures keep their French names; what they compute comes from small
// units of their own (question order, cadence, score texts, results line). The running
// series' figures are kept in its journal each time they change, until the series is logged.
class Exercise {
public:
    Exercise(WindowOperations& window, TMidi& midi, Clock& clock, ResultsLog& log,
             SeriesJournal& journal, const QString& decimalSeparator);

    ExerciseState state;

    // The drill that start-up begins with (the exercise as it always was, unless told).
    void startWith(const Drill& drill) { firstDrill_ = drill; }
    // A new series of that drill, as a change of mode starts one: the former series logged.
    void changeDrill(const Drill& drill);

    // How the student's past questions are read (oldest first, the latest of the history), for
    // the first question of a targeted drill; the questions settled from then on are added as
    // they settle, as the history adds them. It must not throw: a past it cannot read is empty.
    // Without it a targeted drill starts from what this run plays.
    void readPastWith(std::function<std::vector<FirstAnswer>()> read) {
        readPast_ = [read = std::move(read)] { return std::optional(read()); };
    }
    // The same, read elsewhere (on another thread): `poll` starts the reading when first called,
    // and gives the questions once they are read, none until then. The first question of a
    // targeted drill waits for them on the clock's sleep, which lets the window answer
    // meanwhile, up to pastWaitMs; it starts from what this run plays if they have not come.
    void awaitPastWith(std::function<std::optional<std::vector<FirstAnswer>>()> poll) {
        readPast_ = std::move(poll);
    }
    static constexpr int pastWaitMs = 15000;

    // Tells the observer what happens in the series from now on.
    void observe(SeriesObserver& observer) { observers_.push_back(&observer); }

    // Start-up leaves the first series' question order, whose draws wait for the clock to
    // tick, to drawPendingOrder(), so that the window shows without waiting for it; the first
    // question draws it if it comes first. Before FormCreate().
    void drawOrderLater() { orderLater_ = true; }
    void drawPendingOrder();

    // Start-up and series.
    void FormCreate();
    void init();
    void permute(std::int32_t n);

    // Cadences.
    void Audition();
    void Audition2();
    // The question settled last after a wrong first answer, in a drill that teaches by
    // contrast: the cadence of the key first answered, from the same home key, then the right
    // one. Nothing otherwise, nor while a question is open.
    void contraste();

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
    // The window closes by other means than its close button (the window manager, the end of
    // the session): the running series is saved as the close button would.
    void saveBeforeClosing();

private:
    void playCadence();
    // The cadence from the question's home key to the key on that degree.
    void playChords(ChordTables tables, int degre);
    // The degree buttons of the answers the drill does not ask are disabled, the others
    // enabled, and the contrast's key offered where the drill teaches by contrast; nothing is
    // done for a drill that asks every answer and shows only the solution, as before any drill.
    void showAnswers(const Drill& former);
    // The answer label's text once the open question settles; keeps what contraste() plays.
    QString settledText();
    void playChord(const std::vector<int>& notes, int duration);
    // The answer of the next question of a targeted drill.
    int targetedAnswer();
    // The past that readPastWith() or awaitPastWith() gives, waited for.
    std::vector<FirstAnswer> awaitPast();
    // The open question is settled: its first answer joins the past, once the past is read.
    void remember(int firstGiven);
    // The reflection time of the question settled last, in seconds.
    int lastReflection() const;
    // The series ends: its observers are told, before its figures are reset or the window
    // closes.
    void seriesEnds();
    template <typename Call> void tell(Call call) {
        for (SeriesObserver* observer : observers_)
            call(*observer);
    }
    // The series as it stands now into its journal, with the line a save is about to add.
    void keepJournal(const QString& pendingLine = {});
    // The same, for a change made at an earlier moment.
    void keepJournal(const QDateTime& changed);

    WindowOperations& window_;
    TMidi& midi_;
    Clock& clock_;
    ResultsLog& log_;
    SeriesJournal& journal_;
    RandomDraw random_;
    Drill firstDrill_;
    QString decimalSeparator_;
    std::vector<SeriesObserver*> observers_;
    std::function<std::optional<std::vector<FirstAnswer>>()> readPast_;
    std::optional<std::vector<FirstAnswer>> past_; // read at the first targeted question
    bool orderLater_ = false;   // the next series' order waits for drawPendingOrder()
    bool orderPending_ = false; // the running series' order is yet to be drawn
    int firstGiven_ = 0;        // the open question's first answer; 0 before any
    int contrasted_ = 0;        // the wrong first answer that contraste() plays; 0: none to play
};
