/*
 * Holds the fixed lists of answers and tonics, and converts between a mode's number, its chord
 * tables, a degree and the French words for them. Both lists are built on first use and then
 * shared unchanged. numbered() points into the shared answers, while answer() searches the list of
 * one drill.
 */
#include "exercise/Drill.h"

#include "host/Error.h"
#include "records/log/ResultsLogFormat.h"

#include <algorithm>

std::optional<ChordTables> knownTables(int mode) {
    switch (mode) {
    case 1:
        return ChordTables::RootPosition;
    case 2:
        return ChordTables::Inversions;
    default:
        return std::nullopt;
    }
}

ChordTables chordTablesOf(int mode) {
    if (const std::optional<ChordTables> tables = knownTables(mode))
        return *tables;
    throw Error(QStringLiteral("Mode d'exercice inconnu : %1").arg(mode));
}

QString tablesName(ChordTables tables) {
    // The enum's values are the mode numbers 1 and 2, so the cast gives the number that a record
    // keeps.
    return ResultsLogFormat::modeName(static_cast<int>(tables));
}

QString romanDegree(int degre) {
    // The blank at index 0 lets the degree serve as index.
    static const char* const romans[8] = {"", "I", "II", "III", "IV", "V", "VI", "VII"};
    return degre >= 1 && degre <= 7 ? QString::fromLatin1(romans[degre]) : QString();
}

QString DrillAnswer::caption() const { return romanDegree(degre); }

QString DrillAnswer::usualName() const {
    switch (relation) {
    case KeyRelation::Relative:
        return QStringLiteral("le relatif");
    case KeyRelation::Dominant:
        return QStringLiteral("la dominante");
    case KeyRelation::Subdominant:
        return QStringLiteral("la sous-dominante");
    case KeyRelation::RelativeOfDominant:
        return QStringLiteral("le relatif de la dominante");
    case KeyRelation::RelativeOfSubdominant:
        return QStringLiteral("le relatif de la sous-dominante");
    }
    return {};
}

const std::vector<DrillAnswer>& Drill::allAnswers() {
    using enum KeyRelation;
    // The order is a rule: numbered() takes answer n from index n - 1, so 8 reads index 7, degree
    // V of a minor key.
    static const std::vector<DrillAnswer> answers = {
        {1, true, 2, RelativeOfSubdominant, false},
        {2, true, 3, RelativeOfDominant, false},
        {3, true, 4, Subdominant, true},
        {4, true, 5, Dominant, true},
        {5, true, 6, Relative, false},
        {6, false, 3, Relative, true},
        {7, false, 4, Subdominant, false},
        {8, false, 5, Dominant, false},
        {9, false, 6, RelativeOfSubdominant, true},
        {10, false, 7, RelativeOfDominant, true},
    };
    return answers;
}

const std::vector<int>& Drill::allTonics() {
    static const std::vector<int> tonics = [] {
        std::vector<int> all;
        for (int note = 40; note <= 54; ++note)
            all.push_back(note);
        return all;
    }();
    return tonics;
}

std::optional<DrillAnswer> Drill::playable(bool majeur, int degre) {
    // No mode and degree pair stands in two rows, so the first match is the only one.
    for (const DrillAnswer& a : allAnswers())
        if (a.majeur == majeur && a.degre == degre)
            return a;
    return std::nullopt;
}

const DrillAnswer* Drill::numbered(int number) {
    return number >= 1 && number <= answerCount ? &allAnswers()[number - 1] : nullptr;
}

Drill Drill::standard(ChordTables tables) {
    Drill drill;
    drill.name = tablesName(tables);
    drill.tables = tables;
    return drill;
}

const DrillAnswer* Drill::answer(int number) const {
    // A drill may ask only some answers, so a number is no index here: with answers 3 and 8 alone,
    // 8 is at index 1. The pointer leads into this drill's own list and holds only while that list
    // is unchanged.
    const auto found = std::find_if(answers.begin(), answers.end(),
                                    [number](const DrillAnswer& a) { return a.number == number; });
    return found == answers.end() ? nullptr : &*found;
}
