#pragma once

#include "exercise/Drill.h"
#include "progression/AskedQuestion.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class CadenceReplay;
class KeyboardPicture;
class QuestionPages;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class ReviewList;
class StaffPicture;
class TMidi;

// "Revoir mes questions": the questions of the period, newest first, filtered (missed at the
// first answer, given up, all), each with its two keys named, when it was asked and the answers
// given. For the question chosen, its cadence and the one of the key first answered from the
// same home key, heard again through the program's port and drawn on two keyboards side by
// side; the asked cadence also at half its tempo, each of its chords alone, and on a grand
// staff. Without a
// port, or with a port that found no MIDI output, nothing is heard and the buttons say why. The
// period's questions are read when the pane is first seen, a page at a time as the list is
// scrolled, on the progression's reading thread: the pane says "Lecture…" until the first page
// comes. Window's thread.
class ReviewPane : public QWidget {
    Q_OBJECT

public:
    ReviewPane(QuestionPages& pages, TMidi* port, QWidget* parent = nullptr);
    ~ReviewPane() override;

    // From now on the cadences play through this port, which must outlive the pane (the
    // progression window alone opens its port once it shows).
    void playThrough(TMidi& port);

    // The period chosen, and how many of its series come from the results log.
    void showPeriod(const std::optional<QDateTime>& from, int loggedSeries);

protected:
    void showEvent(QShowEvent* event) override;
    // A cadence is heard only while the pane is seen.
    void hideEvent(QHideEvent* event) override;

private:
    // Asks for the first page of the period's questions that the filter keeps.
    void load();
    void showFirstPage(QuestionFilter filter, const QList<AskedQuestion>& questions,
                       bool anyOfThePeriod, const QString& problem);
    void select(int row);
    // The cadence of the key first answered, when it was not the right one.
    void showAnswerKeyboard(const AskedQuestion& q);
    void playAsked();
    void playAnswer();
    void playSlowly();
    // One chord of the asked cadence, 0 to 2, at its own length.
    void playChord(int chord);
    void stop();
    // Whether a cadence can be heard: a port with an output, open or waiting for its audio
    // server.
    bool heard() const;
    void showListening();
    void showPlaying();
    // The drill the question was asked in: the one the history keeps for its series (a drill
    // not installed), else as DrillPresets::recorded finds it. A kept drill that does not read
    // is said once, on the notice.
    std::optional<Drill> drillOf(const AskedQuestion& q);

    QuestionPages& pages_;
    TMidi* port_ = nullptr;
    // The drills kept in the history, as read (none: it does not read), by their text.
    std::map<QByteArray, std::optional<Drill>> kept_;
    std::unique_ptr<CadenceReplay> replay_;
    // What the question chosen has to hear.
    bool askedHeard_ = false;
    bool answerHeard_ = false;
    std::optional<QDateTime> from_;
    int loggedSeries_ = 0;
    bool stale_ = true;
    // The last load asked: a first page of an earlier one that comes after it is not shown.
    quint64 asked_ = 0;

    QComboBox* filter_;
    QLabel* notice_;
    QTableView* view_;
    ReviewList* list_;
    QLabel* detail_;
    QPushButton* listenAsked_;
    QPushButton* listenAnswer_;
    QPushButton* stop_;
    QLabel* caption_;
    KeyboardPicture* keyboard_;
    QPushButton* listenSlowly_;
    QLabel* answerCaption_;
    KeyboardPicture* answerKeyboard_;
    StaffPicture* staff_;
};
