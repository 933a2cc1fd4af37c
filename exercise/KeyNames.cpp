#include "exercise/KeyNames.h"

#include "exercise/Drill.h"

#include <QStringList>

#include <algorithm>

namespace KeyNames {

namespace {

constexpr const char* letters[7] = {"do", "ré", "mi", "fa", "sol", "la", "si"};
// The pitch class of each letter without accidental.
constexpr int naturals[7] = {0, 2, 4, 5, 7, 9, 11};

constexpr int majorScale[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int naturalMinorScale[7] = {0, 2, 3, 5, 7, 8, 10};
constexpr int harmonicMinorScale[7] = {0, 2, 3, 5, 7, 8, 11};

// The home keys by the pitch class of their tonic from do: the spelling of fewest accidentals;
// of the two with six, fa dièse majeur and mi bémol mineur, the ones in common use.
struct Spelling {
    int letter;
    int accidental;
};
constexpr Spelling majorHomes[12] = {
    {0, 0},  // do
    {1, -1}, // ré bémol
    {1, 0},  // ré
    {2, -1}, // mi bémol
    {2, 0},  // mi
    {3, 0},  // fa
    {3, 1},  // fa dièse
    {4, 0},  // sol
    {5, -1}, // la bémol
    {5, 0},  // la
    {6, -1}, // si bémol
    {6, 0},  // si
};
constexpr Spelling minorHomes[12] = {
    {0, 0},  // do
    {0, 1},  // do dièse
    {1, 0},  // ré
    {2, -1}, // mi bémol
    {2, 0},  // mi
    {3, 0},  // fa
    {3, 1},  // fa dièse
    {4, 0},  // sol
    {4, 1},  // sol dièse
    {5, 0},  // la
    {6, -1}, // si bémol
    {6, 0},  // si
};

int pitchClass(int semitones) { return ((semitones % 12) + 12) % 12; }

int pitchClass(const Key& key) { return pitchClass(naturals[key.letter] + key.accidental); }

// The accidental that takes a letter to a pitch class, the nearer way round.
int accidentalTo(int letter, int pitch) {
    const int up = pitchClass(pitch - naturals[letter]);
    return up > 6 ? up - 12 : up;
}

QString accidentalName(int accidental) {
    switch (accidental) {
    case -2:
        return QStringLiteral(" double bémol");
    case -1:
        return QStringLiteral(" bémol");
    case 1:
        return QStringLiteral(" dièse");
    case 2:
        return QStringLiteral(" double dièse");
    default:
        return {};
    }
}

QString spelled(int letter, int accidental) {
    return QString::fromUtf8(letters[letter]) + accidentalName(accidental);
}

} // namespace

Key homeKey(int tonic, bool major) {
    const Spelling s = (major ? majorHomes : minorHomes)[pitchClass(tonic)];
    return {s.letter, s.accidental, major};
}

std::optional<Key> newKey(const Key& home, int degree) {
    // The keys the exercise asks from a home key are its drills' answers.
    const std::optional<DrillAnswer> n = Drill::playable(home.major, degree);
    if (!n)
        return std::nullopt;
    const int* scale = home.major ? majorScale : naturalMinorScale;
    const int letter = (home.letter + degree - 1) % 7;
    return Key{letter, accidentalTo(letter, pitchClass(home) + scale[degree - 1]), n->targetMajor};
}

QString roman(int degree) { return romanDegree(degree); }

QString relation(bool homeMajor, int degree) {
    const std::optional<DrillAnswer> n = Drill::playable(homeMajor, degree);
    return n ? n->usualName() : QString();
}

QString tonicName(const Key& key) { return spelled(key.letter, key.accidental); }

QString name(const Key& key) {
    return tonicName(key) + (key.major ? QStringLiteral(" majeur") : QStringLiteral(" mineur"));
}

QString question(int tonic, bool major, int degree) {
    const Key home = homeKey(tonic, major);
    const std::optional<Key> target = newKey(home, degree);
    if (!target)
        return name(home);
    return QStringLiteral("%1 → %2 : degré %3, %4")
        .arg(name(home), name(*target), roman(degree), relation(major, degree));
}

QString noteName(const Key& key, int midi) {
    const int* scale = key.major ? majorScale : harmonicMinorScale;
    const int pitch = pitchClass(midi);
    for (int step = 0; step < 7; ++step)
        if (pitchClass(pitchClass(key) + scale[step]) == pitch) {
            const int letter = (key.letter + step) % 7;
            return spelled(letter, accidentalTo(letter, pitch));
        }
    // Outside the scale: the letter below, raised.
    int letter = 6;
    while (naturals[letter] > pitch)
        --letter;
    return spelled(letter, pitch - naturals[letter]);
}

QString chordNames(const Key& key, const std::vector<int>& notes) {
    std::vector<int> sorted = notes;
    std::sort(sorted.begin(), sorted.end());
    QStringList names;
    for (const int note : sorted) {
        const QString n = noteName(key, note);
        if (!names.contains(n))
            names += n;
    }
    return names.join(u' ');
}

QString answerButton(int button, bool homeMajor) {
    const DrillAnswer* answer = Drill::numbered(button);
    if (!answer)
        return QStringLiteral("?");
    if (answer->majeur == homeMajor)
        return answer->caption();
    return answer->caption() + (answer->majeur ? QStringLiteral(" des tons majeurs")
                                               : QStringLiteral(" des tons mineurs"));
}

} // namespace KeyNames
