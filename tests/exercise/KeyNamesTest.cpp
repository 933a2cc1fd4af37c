// The keys and chords of every question the exercise asks, named in French and checked by music
// theory worked out here on the circle of fifths, not by the semitone scales of the code under
// test: a key's signature counts its fifths from do, a key's scale is a run of seven fifths, and
// what a new key is to the home key follows from how their signatures differ.
#include "exercise/KeyNames.h"
#include "exercise/Cadence.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <set>
#include <string>

namespace {

const QStringList letterNames = {QStringLiteral("do"), QStringLiteral("ré"),  QStringLiteral("mi"),
                                 QStringLiteral("fa"), QStringLiteral("sol"), QStringLiteral("la"),
                                 QStringLiteral("si")};
// Where each letter stands on the circle of fifths, do at 0.
constexpr int letterFifths[7] = {0, 2, 4, -1, 1, 3, 5};

// A note as a musician writes it: its letter and its accidental.
struct Note {
    int letter = -1;
    int accidental = 0;
    int fifths() const { return letterFifths[letter] + 7 * accidental; }
    // Seven semitones a fifth.
    int pitchClass() const { return ((fifths() * 7) % 12 + 12) % 12; }
};

// Reads notes written as "fa dièse", "sol double dièse", "si bémol", one after the other.
std::vector<Note> readNotes(const QString& text) {
    std::vector<Note> notes;
    int doubled = 1;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (letterNames.contains(word)) {
            notes.push_back({static_cast<int>(letterNames.indexOf(word)), 0});
            doubled = 1;
        } else if (word == u"double") {
            doubled = 2;
        } else if (word == u"dièse" && !notes.empty()) {
            notes.back().accidental = doubled;
        } else if (word == u"bémol" && !notes.empty()) {
            notes.back().accidental = -doubled;
        } else {
            ADD_FAILURE() << "not a note: " << word.toStdString() << " in " << text.toStdString();
        }
    }
    return notes;
}

struct ReadKey {
    Note tonic;
    bool major = true;
    // Sharps positive, flats negative.
    int signature() const { return tonic.fifths() - (major ? 0 : 3); }
};

ReadKey readKey(const QString& text) {
    QStringList words = text.split(u' ');
    const QString mode = words.takeLast();
    EXPECT_TRUE(mode == u"majeur" || mode == u"mineur") << text.toStdString();
    const std::vector<Note> notes = readNotes(words.join(u' '));
    EXPECT_EQ(notes.size(), 1u) << text.toStdString();
    return {notes.empty() ? Note{0, 0} : notes.front(), mode == u"majeur"};
}

int pitchClass(int midi) { return ((midi % 12) + 12) % 12; }

// The notes of a key's scale are the seven fifths from its signature's fourth degree on; the
// triads on the first three of them (IV, I, V of the major key of that signature) are major,
// those on the next three minor, the last diminished.
enum class Triad { Major, Minor, Diminished };
std::optional<Triad> triadOn(const ReadKey& key, const Note& note) {
    const int step = note.fifths() - key.signature();
    if (step < -1 || step > 5)
        return std::nullopt;
    return step <= 1 ? Triad::Major : step <= 4 ? Triad::Minor : Triad::Diminished;
}

// What the new key is to the home key, from their signatures alone.
std::string relationOf(const ReadKey& home, const ReadKey& target) {
    const int apart = target.signature() - home.signature();
    const bool sameMode = home.major == target.major;
    if (apart == 0 && !sameMode)
        return "le relatif";
    if (apart == 1)
        return sameMode ? "la dominante" : "le relatif de la dominante";
    if (apart == -1)
        return sameMode ? "la sous-dominante" : "le relatif de la sous-dominante";
    return "not a closely related key";
}

const char* const romans[] = {"", "I", "II", "III", "IV", "V", "VI", "VII"};

struct Question {
    int tonic;
    bool major;
    int degree;
    std::string label() const {
        return "tonic " + std::to_string(tonic) + (major ? " major" : " minor") + ", degree " +
               std::to_string(degree);
    }
};

// Every question the exercise asks: answers 1 to 5 are degrees II to VI from a major home key,
// 6 to 10 degrees III to VII from a minor one, on tonics 40 to 54.
std::vector<Question> everyQuestion() {
    std::vector<Question> all;
    for (int tonic = 40; tonic <= 54; ++tonic)
        for (int button = 1; button <= 10; ++button)
            all.push_back({tonic, button <= 5, button <= 5 ? button + 1 : button - 3});
    return all;
}

std::string text(const QString& s) { return s.toStdString(); }

} // namespace

TEST(KeyNames, EveryQuestionNamesItsTwoKeysAsTheTheoryOfFifthsDoes) {
    for (const Question& q : everyQuestion()) {
        const std::string where = q.label();
        const QString sentence = KeyNames::question(q.tonic, q.major, q.degree);
        // "ré majeur → si mineur : degré VI, le relatif"
        const QStringList halves = sentence.split(QStringLiteral(" : "));
        ASSERT_EQ(halves.size(), 2) << where << ": " << text(sentence);
        const QStringList keys = halves[0].split(QStringLiteral(" → "));
        ASSERT_EQ(keys.size(), 2) << where << ": " << text(sentence);
        const ReadKey home = readKey(keys[0]);
        const ReadKey target = readKey(keys[1]);

        // The home key: the question's tonic and mode, with the fewest accidentals.
        EXPECT_EQ(home.tonic.pitchClass(), pitchClass(q.tonic)) << where;
        EXPECT_EQ(home.major, q.major) << where;
        EXPECT_LE(std::abs(home.signature()), 6) << where << ": " << text(keys[0]);

        // The new key: on the degree's letter of the home scale, a note of that scale, whose
        // triad there gives its mode.
        EXPECT_EQ((target.tonic.letter - home.tonic.letter + 7) % 7, q.degree - 1)
            << where << ": " << text(sentence);
        const std::optional<Triad> triad = triadOn(home, target.tonic);
        ASSERT_TRUE(triad) << where << ": " << text(keys[1]) << " is not in the home scale";
        ASSERT_NE(*triad, Triad::Diminished) << where;
        EXPECT_EQ(target.major, *triad == Triad::Major) << where << ": " << text(sentence);

        EXPECT_EQ(text(halves[1]),
                  std::string("degré ") + romans[q.degree] + ", " + relationOf(home, target))
            << where;
    }
}

TEST(KeyNames, TheNewKeyIsTheOneTheCadenceArrivesIn) {
    for (const Question& q : everyQuestion())
        for (const int mode : {1, 2}) {
            const auto target = KeyNames::newKey(KeyNames::homeKey(q.tonic, q.major), q.degree);
            ASSERT_TRUE(target) << q.label();
            const ReadKey read = readKey(KeyNames::name(*target));
            const auto cadence = Cadence::chords(mode, q.major, q.tonic, q.degree);
            std::set<int> heard;
            for (const int note : cadence[2].notes)
                heard.insert(pitchClass(note));
            const int root = read.tonic.pitchClass();
            EXPECT_EQ(heard,
                      (std::set<int>{root, (root + (read.major ? 4 : 3)) % 12, (root + 7) % 12}))
                << q.label() << ", mode " << mode;
        }
}

// Each chord spelled in its key: the start chord in the home key, the dominant seventh and the
// arrival in the new key; the notes heard, each named once, stacked in thirds (every other
// letter) from the chord's root.
TEST(KeyNames, EveryChordOfEveryCadenceIsSpelledInThirdsFromItsRoot) {
    for (const Question& q : everyQuestion())
        for (const int mode : {1, 2}) {
            const std::string where = q.label() + ", mode " + std::to_string(mode);
            const KeyNames::Key home = KeyNames::homeKey(q.tonic, q.major);
            const KeyNames::Key target = *KeyNames::newKey(home, q.degree);
            const auto chords = Cadence::chords(mode, q.major, q.tonic, q.degree);
            const KeyNames::Key keys[3] = {home, target, target};
            // The root's letter: the key's first degree, or the new key's fifth.
            const int roots[3] = {home.letter, (target.letter + 4) % 7, target.letter};
            for (int c = 0; c < 3; ++c) {
                const QString names = KeyNames::chordNames(keys[c], chords[c].notes);
                const std::vector<Note> notes = readNotes(names);
                std::set<int> heard, named, letters;
                for (const int note : chords[c].notes)
                    heard.insert(pitchClass(note));
                for (const Note& n : notes) {
                    named.insert(n.pitchClass());
                    letters.insert((n.letter - roots[c] + 7) % 7);
                }
                EXPECT_EQ(named, heard) << where << ", chord " << c << ": " << text(names);
                EXPECT_EQ(notes.size(), heard.size()) << where << ", chord " << c;
                EXPECT_EQ(letters, c == 1 ? (std::set<int>{0, 2, 4, 6}) : (std::set<int>{0, 2, 4}))
                    << where << ", chord " << c << ": " << text(names);
                // The bass is named first.
                const int bass = *std::min_element(chords[c].notes.begin(), chords[c].notes.end());
                ASSERT_FALSE(notes.empty());
                EXPECT_EQ(notes.front().pitchClass(), pitchClass(bass)) << where;
            }
        }
}

TEST(KeyNames, ExamplesAsAMusicianSaysThem) {
    struct Case {
        const char* label;
        int tonic;
        bool major;
        int degree;
        const char* sentence;
    } cases[] = {
        {"D major to its relative", 50, true, 6, "ré majeur → si mineur : degré VI, le relatif"},
        {"D minor to B flat, not A sharp", 50, false, 6,
         "ré mineur → si bémol majeur : degré VI, le relatif de la sous-dominante"},
        {"E minor to G major", 52, false, 3, "mi mineur → sol majeur : degré III, le relatif"},
        {"F sharp major's third degree", 54, true, 3,
         "fa dièse majeur → la dièse mineur : degré III, le relatif de la dominante"},
        {"E flat minor's sixth degree", 51, false, 6,
         "mi bémol mineur → do bémol majeur : degré VI, le relatif de la sous-dominante"},
        {"D flat major's dominant", 49, true, 5,
         "ré bémol majeur → la bémol majeur : degré V, "
         "la dominante"},
        {"C sharp minor's subdominant", 49, false, 4,
         "do dièse mineur → fa dièse mineur : degré IV, la sous-dominante"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(KeyNames::question(c.tonic, c.major, c.degree)), c.sentence) << c.label;

    // The dominant seventh of B minor, then of A sharp minor with its leading tone doubly sharp.
    const KeyNames::Key bMinor = *KeyNames::newKey(KeyNames::homeKey(50, true), 6);
    EXPECT_EQ(text(KeyNames::chordNames(bMinor, {54, 58, 61, 64})),
              "fa dièse la dièse do dièse mi");
    const KeyNames::Key aSharpMinor = *KeyNames::newKey(KeyNames::homeKey(54, true), 3);
    EXPECT_EQ(text(KeyNames::chordNames(aSharpMinor, {53, 57, 60, 63})),
              "mi dièse sol double dièse si dièse ré dièse");
    // Degrees the exercise does not ask from such a home key.
    EXPECT_FALSE(KeyNames::newKey(KeyNames::homeKey(50, true), 7));
    EXPECT_FALSE(KeyNames::newKey(KeyNames::homeKey(50, false), 2));
}
