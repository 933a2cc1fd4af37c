/*
 * Shows three chords as marks on a drawn piano keyboard, with a legend beneath and the same
 * content in words for screen readers. The static functions turn chords into marks, a range of
 * keys and a description, without any widget; setCadence stores their results and asks for a
 * repaint, and paintEvent draws from the stored marks and range alone. Both must come from the
 * same chords, since a mark is placed by counting white keys from the range's first key.
 */
#include "progression/KeyboardPicture.h"

#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace {

// Told apart by people who do not see every colour alike.
const QColor chordColours[3] = {QColor(0, 114, 178), QColor(213, 94, 0), QColor(0, 158, 115)};
const char* const chordNames[3] = {"accord de départ", "septième de dominante", "arrivée"};

constexpr int legendHeight = 22;

// Both ends count: 60 to 71 gives 7. With last below first the result is 0, which paintEvent
// relies on for the leftmost key.
int whiteKeysBetween(int first, int last) {
    int count = 0;
    for (int note = first; note <= last; ++note)
        count += KeyboardPicture::black(note) ? 0 : 1;
    return count;
}

} // namespace

QColor KeyboardPicture::chordColour(int chord) { return chordColours[chord]; }

bool KeyboardPicture::black(int note) {
    // The second modulo brings negative notes into 0 to 11 as well: -1 becomes 11, a white key.
    switch (((note % 12) + 12) % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

std::vector<KeyboardPicture::Mark>
KeyboardPicture::marks(const std::array<Cadence::Chord, 3>& chords) {
    std::vector<Mark> out;
    for (int c = 0; c < 3; ++c) {
        std::vector<int> notes = chords[c].notes;
        std::sort(notes.begin(), notes.end());
        // Needs the sorted order, since unique only drops neighbours; the first note left is then
        // the bass.
        notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
        for (const int note : notes)
            out.push_back({note, c, note == notes.front()});
    }
    return out;
}

KeyboardPicture::Range KeyboardPicture::range(const std::array<Cadence::Chord, 3>& chords) {
    // Start values the wrong way round: if no chord has a note, low stays above high and the
    // default range is returned.
    int low = 127, high = 0;
    for (const Cadence::Chord& chord : chords)
        for (const int note : chord.notes) {
            low = std::min(low, note);
            high = std::max(high, note);
        }
    if (low > high)
        return {41, 77};
    // Two black keys are never neighbours, so one or two semitones always reach the next white
    // key: from 62, 61 is black and 60 is taken.
    const auto whiteBelow = [](int note) { return black(note - 1) ? note - 2 : note - 1; };
    const auto whiteAbove = [](int note) { return black(note + 1) ? note + 2 : note + 1; };
    if (black(low))
        --low;
    if (black(high))
        ++high;
    // Widens in turn, downwards first. Chords from 60 to 79 span 19 semitones; the steps 59, 81,
    // 57, 83 and so on end at 52 and 88, a span of 36.
    for (bool down = true; high - low < shortestSpan; down = !down) {
        if (down)
            low = whiteBelow(low);
        else
            high = whiteAbove(high);
    }
    return {low, high};
}

QString KeyboardPicture::description(const std::array<Cadence::Chord, 3>& chords,
                                     const KeyNames::Key& home, const KeyNames::Key& target) {
    const QString heads[3] = {
        QStringLiteral("Accord de départ, %1").arg(KeyNames::name(home)),
        QStringLiteral("Septième de dominante de %1").arg(KeyNames::name(target)),
        QStringLiteral("Arrivée, %1").arg(KeyNames::name(target)),
    };
    // The dominant seventh is spelled in the key it leads to, not in the one it leaves.
    const KeyNames::Key keys[3] = {home, target, target};
    QStringList sentences;
    for (int c = 0; c < 3; ++c) {
        // A chord without notes gets no sentence, and min_element below needs at least one note.
        if (chords[c].notes.empty())
            continue;
        const int bass = *std::min_element(chords[c].notes.begin(), chords[c].notes.end());
        sentences += QStringLiteral("%1 : %2, basse %3.")
                         .arg(heads[c], KeyNames::chordNames(keys[c], chords[c].notes),
                              KeyNames::noteName(keys[c], bass));
    }
    return sentences.join(u' ');
}

KeyboardPicture::KeyboardPicture(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Accords sur le clavier"));
    setMinimumSize(200, 130);
    clear();
}

void KeyboardPicture::setCadence(const std::array<Cadence::Chord, 3>& chords,
                                 const KeyNames::Key& home, const KeyNames::Key& target) {
    marks_ = marks(chords);
    range_ = range(chords);
    setAccessibleDescription(description(chords, home, target));
    update();
}

void KeyboardPicture::clear() {
    marks_.clear();
    range_ = {41, 77};
    setAccessibleDescription(QStringLiteral("Aucune question choisie."));
    update();
}

QSize KeyboardPicture::sizeHint() const { return {560, 200}; }

void KeyboardPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the one-pixel outlines on pixel centres, and the last one stays inside
    // the widget.
    const QRectF area(0.5, 0.5, width() - 1.0, height() - legendHeight - 1.0);
    const int whites = whiteKeysBetween(range_.first, range_.last);
    const double keyWidth = area.width() / whites;
    const double blackWidth = keyWidth * 0.6;
    const double blackHeight = area.height() * 0.55;
    // Three rows of marks, one per chord, on the white keys below the black ones and within
    // the black keys.
    const double whiteStep = (area.height() - blackHeight) / 3.2;
    const double blackStep = blackHeight / 3.4;
    // The tightest limit wins, so that dots fit their row and a black key. At 560 by 200 with 22
    // white keys, a black key is about 15.2 wide and the dot about 12.2.
    const double dot = std::min({keyWidth * 0.5, whiteStep * 0.8, blackWidth * 0.8});
    // Where each key stands: its left edge and width.
    const auto keyRect = [&](int note) {
        // For a black key this count includes the white key on its left, so the key is centred on
        // the border between its two white neighbours.
        const int whitesBefore = whiteKeysBetween(range_.first, note - 1);
        if (!black(note))
            return QRectF(area.left() + whitesBefore * keyWidth, area.top(), keyWidth,
                          area.height());
        return QRectF(area.left() + whitesBefore * keyWidth - blackWidth / 2, area.top(),
                      blackWidth, blackHeight);
    };

    p.setPen(QPen(Qt::black, 1));
    for (int note = range_.first; note <= range_.last; ++note)
        if (!black(note)) {
            p.fillRect(keyRect(note), Qt::white);
            p.drawRect(keyRect(note));
        }
    // A second pass, after all the white keys: black keys overlap both neighbours and would be
    // partly painted over otherwise.
    for (int note = range_.first; note <= range_.last; ++note)
        if (black(note))
            p.fillRect(keyRect(note), QColor(30, 30, 30));

    // One row per chord, low on the white keys, within the black ones.
    for (const Mark& m : marks_) {
        const QRectF key = keyRect(m.note);
        // The chord's number picks the row, so a key shared by several chords shows their marks
        // one below the other.
        const double y = black(m.note) ? key.top() + blackStep * (m.chord + 0.7)
                                       : key.top() + blackHeight + whiteStep * (m.chord + 0.6);
        const QPointF centre(key.center().x(), y);
        const QRectF spot(centre.x() - dot / 2, centre.y() - dot / 2, dot, dot);
        p.setBrush(chordColours[m.chord]);
        p.setPen(QPen(black(m.note) ? Qt::white : Qt::black, 1));
        if (m.bass)
            p.drawRect(spot);
        else
            p.drawEllipse(spot);
    }

    // The legend under the keyboard.
    double x = 4;
    const double y = height() - legendHeight / 2.0;
    p.setPen(palette().color(QPalette::WindowText));
    for (int c = 0; c < 3; ++c) {
        p.setBrush(chordColours[c]);
        p.drawEllipse(QRectF(x, y - 5, 10, 10));
        const QString text = QString::fromUtf8(chordNames[c]);
        p.drawText(QPointF(x + 14, y + 5), text);
        x += 14 + p.fontMetrics().horizontalAdvance(text) + 16;
    }
    // The square is left unfilled because it stands for the bass of any chord, whatever its
    // colour.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(x, y - 5, 10, 10));
    p.drawText(QPointF(x + 14, y + 5), QStringLiteral("basse"));
}
