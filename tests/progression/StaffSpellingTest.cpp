// The staff's spelling of every question the exercise can ask (both modes, the ten answers, the
// tonics 40 to 54), checked against a table worked out here on the circle of fifths rather than
// by the code's semitone tables: each key and chord root is a number of fifths from do, a
// chord's notes are fixed numbers of fifths from its root, a signature is the run of fifths
// before the key's tonic.
#include "progression/StaffSpelling.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// Fifths from do of each letter without accidental: fa −1, do 0, sol 1, ré 2, la 3, mi 4, si 5.
constexpr int fifthsOfLetter[7] = {0, 2, 4, -1, 1, 3, 5};

int pitchClassOfFifths(int fifths) { return ((fifths * 7) % 12 + 12) % 12; }

struct Spelled {
    int letter;
    int accidental;
};

Spelled spelledFromFifths(int fifths) {
    // fa do sol ré la mi si, then each sharpened, each flattened the other way.
    constexpr int byFifth[7] = {3, 0, 4, 1, 5, 2, 6};
    const int shifted = fifths + 1; // fa at 0
    const int turn = shifted >= 0 ? shifted / 7 : -((-shifted + 6) / 7);
    return {byFifth[shifted - 7 * turn], turn};
}

// The home key of a tonic's pitch class, by the fewest accidentals; of six, fa dièse majeur and
// mi bémol mineur. Returned as the tonic's fifths from do.
int homeTonicFifths(int tonic, bool major) {
    for (int signature = -6; signature <= 6; ++signature) {
        const int fifths = signature + (major ? 0 : 3);
        if (pitchClassOfFifths(fifths) != tonic % 12)
            continue;
        if (signature == 6 && !major) // ré dièse mineur: mi bémol mineur instead
            continue;
        if (signature == -6 && major) // sol bémol majeur: fa dièse majeur instead
            continue;
        return fifths;
    }
    ADD_FAILURE() << "no home key for " << tonic;
    return 0;
}

// The new key reached from a home key, for each answer: its tonic's fifths from the home
// tonic's, and its mode.
struct Move {
    int fifths;
    bool major;
};
Move moveOf(int answer) {
    // II to VI of a major key: ré mineur +2, mi mineur +4, fa majeur −1, sol majeur +1, la
    // mineur +3; III to VII of a minor key: mi bémol majeur −3, fa mineur −1, sol mineur +1,
    // la bémol majeur −4, si bémol majeur −2 (from do).
    constexpr Move moves[11] = {{},         {2, false}, {4, false}, {-1, true},
                                {1, true},  {3, false}, {-3, true}, {-1, false},
                                {1, false}, {-4, true}, {-2, true}};
    return moves[answer];
}

// The notes of a chord as fifths from its root: a triad's third (major +4, minor −3) and fifth
// (+1), a dominant seventh's major third and minor seventh (−2).
std::vector<int> chordFifths(bool dominant, bool major) {
    if (dominant)
        return {0, 4, 1, -2};
    return {0, major ? 4 : -3, 1};
}

int signatureOf(int tonicFifths, bool major) { return tonicFifths - (major ? 0 : 3); }

// Whether a signature alters the letter: sharps from fa up the fifths, flats from si down.
int alteredBy(int signature, int letter) {
    const int place = fifthsOfLetter[letter];
    if (signature > 0 && place <= signature - 2)
        return 1;
    if (signature < 0 && place >= 6 + signature)
        return -1;
    return 0;
}

struct AskedCase {
    int mode;
    int answer;
    int tonic;
    std::string label() const {
        return "mode " + std::to_string(mode) + ", answer " + std::to_string(answer) + ", tonic " +
               std::to_string(tonic);
    }
};

std::vector<AskedCase> everyAskedCase() {
    std::vector<AskedCase> out;
    for (const int mode : {1, 2})
        for (int answer = 1; answer <= 10; ++answer)
            for (int tonic = 40; tonic <= 54; ++tonic)
                out.push_back({mode, answer, tonic});
    return out;
}

int degreeOf(int answer) { return answer <= 5 ? answer + 1 : answer - 3; }

} // namespace

TEST(StaffSpelling, EveryQuestionsChordsAreSpelledUpFromTheirRootsInTheNewKey) {
    int checked = 0;
    for (const AskedCase& q : everyAskedCase()) {
        const bool homeMajor = q.answer <= 5;
        const int homeFifths = homeTonicFifths(q.tonic, homeMajor);
        const Move move = moveOf(q.answer);
        const int targetFifths = homeFifths + move.fifths;

        const KeyNames::Key home = KeyNames::homeKey(q.tonic, homeMajor);
        const KeyNames::Key target = *KeyNames::newKey(home, degreeOf(q.answer));
        const int signature = signatureOf(targetFifths, move.major);
        ASSERT_EQ(StaffSpelling::signature(target), signature) << q.label();
        ASSERT_LE(std::abs(signature), 7) << q.label();

        const auto cadence = Cadence::chords(q.mode, homeMajor, q.tonic, degreeOf(q.answer));
        const auto spelled = StaffSpelling::chords(cadence, home, target);
        // Roots: the home tonic, the new key's dominant, the new key's tonic.
        const int roots[3] = {homeFifths, targetFifths + 1, targetFifths};
        const std::vector<int> tones[3] = {chordFifths(false, homeMajor), chordFifths(true, true),
                                           chordFifths(false, move.major)};
        for (int c = 0; c < 3; ++c) {
            const std::string where = q.label() + ", chord " + std::to_string(c + 1);
            std::vector<int> midis = cadence[c].notes;
            std::sort(midis.begin(), midis.end());
            midis.erase(std::unique(midis.begin(), midis.end()), midis.end());
            ASSERT_EQ(spelled[c].size(), midis.size()) << where;
            for (std::size_t k = 0; k < midis.size(); ++k) {
                const StaffSpelling::Note& note = spelled[c][k];
                EXPECT_EQ(note.midi, midis[k]) << where;
                // The one chord tone of the same pitch class.
                std::map<int, int> byPitch;
                for (const int tone : tones[c])
                    byPitch[pitchClassOfFifths(roots[c] + tone)] = roots[c] + tone;
                ASSERT_EQ(byPitch.count(midis[k] % 12), 1U) << where << ", note " << midis[k];
                const Spelled expected = spelledFromFifths(byPitch[midis[k] % 12]);
                EXPECT_EQ(note.letter, expected.letter) << where << ", note " << midis[k];
                EXPECT_EQ(note.accidental, expected.accidental) << where << ", note " << midis[k];
                // Its place: the white key of its letter in its octave, moved by its accidental,
                // sounds the note; do 4 is 60.
                constexpr int whiteKeys[7] = {0, 2, 4, 5, 7, 9, 11};
                EXPECT_EQ(12 * (note.octave + 1) + whiteKeys[note.letter] + note.accidental,
                          midis[k])
                    << where;
                // Written against the signature: only what it does not give.
                const int given = alteredBy(signature, expected.letter);
                const std::optional<int> written =
                    StaffSpelling::writtenAccidental(signature, note);
                if (expected.accidental == given)
                    EXPECT_FALSE(written.has_value()) << where << ", note " << midis[k];
                else
                    EXPECT_EQ(written, expected.accidental) << where << ", note " << midis[k];
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 300 * 9);
}

// A few questions a teacher would write out by hand, as they read on the staff.
TEST(StaffSpelling, ReadsAsAMusicianWritesIt) {
    struct Row {
        const char* label;
        int mode, answer, tonic;
        int signature;
        const char* dominant; // the second chord, from the bass up, its written accidentals
    } rows[] = {
        {"do majeur → ré mineur: la do dièse mi sol, the leading tone sharpened", 1, 1, 48, -1,
         "la mi sol do dièse"},
        {"ré majeur → si mineur: the leading tone la dièse", 1, 5, 50, 2,
         "fa dièse do dièse mi la dièse"},
        {"do mineur → sol mineur: fa dièse against two flats", 1, 8, 48, -2, "ré la do fa dièse"},
        {"do mineur → fa mineur: mi bécarre against four flats", 1, 7, 48, -4,
         "do sol si bémol mi"},
        {"fa dièse majeur → ré dièse mineur: do double dièse", 1, 5, 54, 6,
         "la dièse mi dièse sol dièse do double dièse"},
        {"mi bémol mineur → do bémol majeur: seven flats", 1, 9, 51, -7,
         "sol bémol ré bémol fa bémol si bémol"},
    };
    for (const Row& row : rows) {
        const bool major = row.answer <= 5;
        const KeyNames::Key home = KeyNames::homeKey(row.tonic, major);
        const KeyNames::Key target = *KeyNames::newKey(home, degreeOf(row.answer));
        EXPECT_EQ(StaffSpelling::signature(target), row.signature) << row.label;
        const auto spelled = StaffSpelling::chords(
            Cadence::chords(row.mode, major, row.tonic, degreeOf(row.answer)), home, target);
        QStringList names;
        for (const StaffSpelling::Note& note : spelled[1])
            if (!names.contains(StaffSpelling::name(note)))
                names += StaffSpelling::name(note);
        EXPECT_EQ(names.join(u' ').toStdString(), row.dominant) << row.label;
    }
}
