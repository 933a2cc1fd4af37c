#pragma once

#include "exercise/Cadence.h"
#include "exercise/KeyNames.h"
#include "progression/StaffSpelling.h"

#include <QWidget>

#include <array>
#include <vector>

// The three chords of a cadence on a grand staff, as the new key writes them: its signature on
// both staves, the notes from do 4 up on the treble clef and below it on the bass clef, each
// chord in the keyboard's colour of that chord. The clefs and accidentals come from a music
// font (Unicode's musical symbols); the staves, note heads and ledger lines are drawn. A click
// on a chord asks for it to be heard alone. Its accessible description names the signature and
// each chord's notes in French. Window's thread.
class StaffPicture : public QWidget {
    Q_OBJECT

public:
    // "Armure de si mineur : 2 dièses (fa, do). Accord de départ : ré en clé de fa ; ré fa
    // dièse la ré en clé de sol. …"
    static QString description(const std::array<std::vector<StaffSpelling::Note>, 3>& chords,
                               const KeyNames::Key& target);

    explicit StaffPicture(QWidget* parent = nullptr);

    void setCadence(const std::array<Cadence::Chord, 3>& chords, const KeyNames::Key& home,
                    const KeyNames::Key& target);
    // No cadence: the empty staves.
    void clear();

    QSize sizeHint() const override;

signals:
    // A click on the chord, 0 to 2.
    void chordClicked(int chord);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Where each chord's notes stand across, and how far apart the staff's lines are.
    double chordX(int chord) const;
    double space() const;

    std::array<std::vector<StaffSpelling::Note>, 3> chords_;
    int signature_ = 0;
    bool shown_ = false;
};
