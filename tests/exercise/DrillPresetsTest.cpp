// The installed drills checked by music rather than by copies: what each answer's key is to its
// home key is computed from key signatures, and each level must ask exactly the keys its name
// promises; played through the exercise, each asks only its answers, from its tonics, and each
// cadence arrives on the key its answer names.
#include "exercise/DrillPresets.h"
#include "exercise/Cadence.h"
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr int majorScale[] = {0, 2, 4, 5, 7, 9, 11};
constexpr int minorScale[] = {0, 2, 3, 5, 7, 8, 10}; // natural: the neighbours' scale

int pitchClass(int semitones) { return ((semitones % 12) + 12) % 12; }

// A key's signature as a count of sharps (flats negative), from its tonic's pitch class: the
// major key on the pitch class reached by that many fifths, a minor key as its relative major.
int signature(int tonic, bool major) {
    const int relativeMajor = pitchClass(major ? tonic : tonic + 3);
    const int fifths = pitchClass(relativeMajor * 7); // 7 semitones a fifth, 7 × 7 ≡ 1
    return fifths > 6 ? fifths - 12 : fifths;
}

struct Neighbour {
    int tonic; // pitch class
    bool major;
};

// The key on a degree of the home key on do: its tonic from the scale, its mode from the third
// of the degree's triad in that scale.
Neighbour onDegree(bool homeMajor, int degree) {
    const int* scale = homeMajor ? majorScale : minorScale;
    const int root = scale[degree - 1];
    const int third = pitchClass(scale[(degree + 1) % 7] - root);
    return {root, third == 4};
}

// What that key is to the home key, by how its signature and mode differ.
KeyRelation relationOf(bool homeMajor, const Neighbour& key) {
    const int step = signature(key.tonic, key.major) - signature(0, homeMajor);
    const bool sameMode = key.major == homeMajor;
    if (step == 0 && !sameMode)
        return KeyRelation::Relative;
    if (step == 1)
        return sameMode ? KeyRelation::Dominant : KeyRelation::RelativeOfDominant;
    if (step == -1)
        return sameMode ? KeyRelation::Subdominant : KeyRelation::RelativeOfSubdominant;
    ADD_FAILURE() << "degree " << key.tonic << " is no neighbour";
    return KeyRelation::Relative;
}

// The answers (home mode, degree) a level asks, by what their keys are to the home key.
using Asked = std::set<std::pair<bool, int>>;
Asked byTheory(const std::function<bool(bool homeMajor, KeyRelation)>& wanted) {
    Asked asked;
    for (bool major : {true, false})
        for (int degree = 2; degree <= 7; ++degree) {
            const Neighbour key = onDegree(major, degree);
            const int step = signature(key.tonic, key.major) - signature(0, major);
            if (step >= -1 && step <= 1 && !(step == 0 && key.major == major) &&
                wanted(major, relationOf(major, key)))
                asked.insert({major, degree});
        }
    return asked;
}

Asked askedBy(const Drill& drill) {
    Asked asked;
    for (const DrillAnswer& a : drill.answers)
        asked.insert({a.majeur, a.degre});
    return asked;
}

bool direct(KeyRelation r) {
    return r == KeyRelation::Relative || r == KeyRelation::Dominant ||
           r == KeyRelation::Subdominant;
}

const Drill& preset(const char* name) {
    for (const DrillPresets::Preset& p : DrillPresets::all())
        if (p.name == QLatin1String(name))
            return p.drill;
    ADD_FAILURE() << name << " is not installed";
    static const Drill none;
    return none;
}

} // namespace

TEST(DrillPresets, EveryAnswerIsTheKeyTheTheoryNamesIt) {
    for (const DrillAnswer& a : Drill::allAnswers()) {
        const Neighbour key = onDegree(a.majeur, a.degre);
        EXPECT_EQ(a.targetMajor, key.major) << a.number;
        EXPECT_EQ(a.relation, relationOf(a.majeur, key)) << a.number;
    }
    // From each home mode, the five neighbours: every key one step of the circle of fifths away,
    // or its relative, and none twice.
    EXPECT_EQ(askedBy(Drill::standard()), byTheory([](bool, KeyRelation) { return true; }));
}

TEST(DrillPresets, EachLevelAsksTheKeysItsNamePromises) {
    const auto any = [](bool, KeyRelation) { return true; };
    const struct {
        const char* name;
        const char* title;
        Asked asked;
        ChordTables tables;
        ChordLengths lengths;
        QuestionChoice choice = QuestionChoice::Shuffle;
        // The levels teach by contrast; the whole exercise stays as it always was.
        bool contrast = false;
    } levels[] = {
        {"tous", "Accords fondamentaux", byTheory(any), ChordTables::RootPosition, {}},
        {"directs",
         "Tons voisins directs",
         byTheory([](bool, KeyRelation r) { return direct(r); }),
         ChordTables::RootPosition,
         {},
         QuestionChoice::Shuffle,
         true},
        {"indirects",
         "Tons voisins indirects",
         byTheory([](bool, KeyRelation r) { return !direct(r); }),
         ChordTables::RootPosition,
         {},
         QuestionChoice::Shuffle,
         true},
        {"majeurs",
         "Tons majeurs",
         byTheory([](bool major, KeyRelation) { return major; }),
         ChordTables::RootPosition,
         {},
         QuestionChoice::Shuffle,
         true},
        {"mineurs",
         "Tons mineurs",
         byTheory([](bool major, KeyRelation) { return !major; }),
         ChordTables::RootPosition,
         {},
         QuestionChoice::Shuffle,
         true},
        {"renversements",
         "Avec renversements",
         byTheory(any),
         ChordTables::Inversions,
         {},
         QuestionChoice::Shuffle,
         true},
        {"lent",
         "Tempo lent",
         byTheory(any),
         ChordTables::RootPosition,
         {3000, 1500, 2250},
         QuestionChoice::Shuffle,
         true},
        {"cible",
         "Entraînement ciblé",
         byTheory(any),
         ChordTables::RootPosition,
         {},
         QuestionChoice::Targeted,
         true},
    };
    ASSERT_EQ(DrillPresets::all().size(), std::size(levels));
    for (const auto& level : levels) {
        const Drill& d = preset(level.name);
        EXPECT_EQ(d.name, QString::fromUtf8(level.title)) << level.name;
        EXPECT_FALSE(d.description.isEmpty()) << level.name;
        EXPECT_EQ(askedBy(d), level.asked) << level.name;
        EXPECT_EQ(d.tables, level.tables) << level.name;
        EXPECT_EQ(d.lengths, level.lengths) << level.name;
        EXPECT_EQ(d.tonics, Drill::allTonics()) << level.name;
        EXPECT_EQ(d.program, 0) << level.name;
        EXPECT_FALSE(d.seriesLength) << level.name;
        EXPECT_EQ(d.choice, level.choice) << level.name;
        EXPECT_EQ(d.contrast, level.contrast) << level.name;
    }
    // The whole exercise is the one the program starts with.
    const Drill& all = preset("tous");
    const Drill standard = Drill::standard();
    EXPECT_EQ(all.name, standard.name);
    EXPECT_EQ(askedBy(all), askedBy(standard));
    EXPECT_EQ(preset("renversements").name, Drill::standard(ChordTables::Inversions).name);
}

TEST(DrillPresets, PlayedEachAsksOnlyItsAnswersAndArrivesOnTheirKeys) {
    for (const DrillPresets::Preset& p : DrillPresets::all()) {
        Rig rig;
        rig.exercise.startWith(p.drill);
        rig.started();
        std::map<int, int> asked;
        for (std::size_t k = 0; k < 2 * p.drill.answers.size(); ++k) {
            rig.clock.advance(1013);
            rig.exercise.BitBtn1Click();
            const ExerciseState& s = rig.state();
            ASSERT_TRUE(p.drill.asks(s.reponse)) << p.name.toStdString() << " " << s.reponse;
            EXPECT_NE(std::find(p.drill.tonics.begin(), p.drill.tonics.end(), s.tonique),
                      p.drill.tonics.end());
            ++asked[s.reponse];
            // The arrival chord's bass, in root position, or its notes, is the new key's tonic
            // triad: its lowest pitch class that has a third and a fifth above it in the chord.
            const auto chords = Cadence::chords(p.drill.tables, s.majeur, s.tonique, s.degre);
            std::set<int> classes;
            for (int note : chords[2].notes)
                classes.insert(pitchClass(note));
            const Neighbour key = onDegree(s.majeur, s.degre);
            const int tonic = pitchClass(s.tonique + key.tonic);
            EXPECT_EQ(classes, (std::set<int>{tonic, pitchClass(tonic + (key.major ? 4 : 3)),
                                              pitchClass(tonic + 7)}))
                << p.name.toStdString() << " answer " << s.reponse;
            rig.exercise.BitBtn3Click();
        }
        // Two rounds of the order: each answer twice. Given up at once, every question of the
        // targeted drill is asked again instead.
        if (p.drill.choice == QuestionChoice::Targeted)
            continue;
        for (const DrillAnswer& a : p.drill.answers)
            EXPECT_EQ(asked[a.number], 2) << p.name.toStdString() << " " << a.number;
    }
}
