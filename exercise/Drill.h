#pragma once

#include "exercise/CadenceTables.h"

#include <QString>

#include <optional>
#include <vector>

// The chord tables a cadence is played from (CadenceTables.h): the mode of the exercise. A
// record keeps it as its number, 1 or 2.
enum class ChordTables { RootPosition = 1, Inversions = 2 };

// The tables of a mode's number; an unknown number throws Error: a record or a file that names
// another mode must never be played as one of these.
ChordTables chordTablesOf(int mode);
// The same, none for an unknown number, for whoever shows a damaged record without its cadence.
std::optional<ChordTables> knownTables(int mode);
// "Accords fondamentaux", "Avec renversements": the menu's item and the mode label's text.
QString tablesName(ChordTables tables);

// "II" to "VII" for the degrees 2 to 7.
QString romanDegree(int degre);

// What the new key of a question is to its home key.
enum class KeyRelation {
    Relative,
    Dominant,
    Subdominant,
    RelativeOfDominant,
    RelativeOfSubdominant,
};

// One answer a drill may ask: the new key on a degree of a major or a minor home key. Its number
// (1 to 10) is the degree button that gives it, the one its handler passes to the judging.
struct DrillAnswer {
    int number;
    bool majeur; // the home key is major
    int degre;   // 2 to 7
    KeyRelation relation;
    bool targetMajor; // the new key is major

    // "II" to "VII": the button's caption.
    QString caption() const;
    // "le relatif", "la dominante", "le relatif de la sous-dominante", …
    QString usualName() const;
};

// How a series chooses its next answer: an order of the drill's answers drawn at the start of
// each series and asked round after round (the exercise as it always was), or from the
// student's own past questions, what they miss asked again (TargetedChoice).
enum class QuestionChoice { Shuffle, Targeted };

// How long each chord of a cadence sounds, in milliseconds.
struct ChordLengths {
    int start = startChordLength;
    int dominant = dominantLength;
    int arrival = arrivalLength;
    bool operator==(const ChordLengths&) const = default;
};

// What a series asks and how it sounds: which answers, from which tonics, on which chord tables,
// how long each chord lasts, on which instrument, and after how many questions the series ends.
// Every layer takes its answers, its words and its cadences from here. The default is the
// exercise as it always was: the ten answers, tonics 40 to 54, root position, the piano, open.
struct Drill {
    QString name = tablesName(ChordTables::RootPosition); // its line in the results log names it
    QString description;
    std::vector<DrillAnswer> answers = allAnswers(); // in the order of their numbers
    std::vector<int> tonics = allTonics();           // MIDI notes, in rising order
    ChordTables tables = ChordTables::RootPosition;
    ChordLengths lengths;
    int program = 0;                 // General MIDI program, 0 to 127; 0 the piano
    std::optional<int> seriesLength; // questions after which the series ends; none: open
    QuestionChoice choice = QuestionChoice::Shuffle;
    // After a wrong first answer, the settled question's label names the key asked and the key
    // first answered, and a key plays the two cadences one after the other; the exercise as it
    // always was only shows the solution.
    bool contrast = false;

    // The ten answers the chord tables can play: numbers 1 to 5 the degrees II to VI of a major
    // home key, 6 to 10 the degrees III to VII of a minor one.
    static const std::vector<DrillAnswer>& allAnswers();
    // The tonics a question may stand on: 40 to 54.
    static const std::vector<int>& allTonics();
    // The answer of that home mode and degree that the tables can play; none for another.
    static std::optional<DrillAnswer> playable(bool majeur, int degre);
    // The answer of that number, 1 to 10; null for another (a damaged record's).
    static const DrillAnswer* numbered(int number);
    static constexpr int answerCount = 10;
    // The exercise as it always was, on these tables, named after them.
    static Drill standard(ChordTables tables = ChordTables::RootPosition);

    // The answer of that number, if this drill asks it.
    const DrillAnswer* answer(int number) const;
    bool asks(int number) const { return answer(number) != nullptr; }
};
