#pragma once

#include "exercise/Cadence.h"
#include "exercise/KeyNames.h"

#include <QWidget>

#include <array>
#include <vector>

// The three chords of a cadence on a piano keyboard of about three octaves: each chord's keys
// marked by a dot of its own colour, in its own row, the bass by a square. Its accessible
// description names each chord's notes in French. Window's thread.
class KeyboardPicture : public QWidget {
    Q_OBJECT

public:
    struct Mark {
        int note;  // MIDI number
        int chord; // 0 the home key's chord, 1 the dominant seventh, 2 the arrival
        bool bass;
        bool operator==(const Mark&) const = default;
    };
    // The keys drawn, from first to last; both white keys.
    struct Range {
        int first;
        int last;
        bool operator==(const Range&) const = default;
    };
    // At least this many semitones are drawn, whatever the chords' span.
    static constexpr int shortestSpan = 36;

    // The keys marked, chord by chord and from the bass up, each key once per chord.
    static std::vector<Mark> marks(const std::array<Cadence::Chord, 3>& chords);
    // The span of the chords widened to white keys and to the shortest span, as evenly as may
    // be on both sides.
    static Range range(const std::array<Cadence::Chord, 3>& chords);
    static bool black(int note);
    // Each chord's colour, 0 to 2, which the staff's drawing shares.
    static QColor chordColour(int chord);
    // "Accord de départ, ré majeur : ré fa dièse la, basse ré. Septième de dominante de si
    // mineur : … Arrivée, si mineur : …"
    static QString description(const std::array<Cadence::Chord, 3>& chords,
                               const KeyNames::Key& home, const KeyNames::Key& target);

    explicit KeyboardPicture(QWidget* parent = nullptr);

    void setCadence(const std::array<Cadence::Chord, 3>& chords, const KeyNames::Key& home,
                    const KeyNames::Key& target);
    // No cadence: the keyboard alone.
    void clear();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Mark> marks_;
    Range range_{41, 77};
};
