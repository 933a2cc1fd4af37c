#include "progression/StaffPicture.h"

#include "progression/KeyboardPicture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The music font's glyphs, Unicode's musical symbols.
const QString musicFont = QStringLiteral("Euterpe");
constexpr char32_t trebleClef = 0x1D11E;
constexpr char32_t bassClef = 0x1D122;
constexpr char32_t flat = 0x266D;
constexpr char32_t natural = 0x266E;
constexpr char32_t sharp = 0x266F;
constexpr char32_t doubleSharp = 0x1D12A;
constexpr char32_t doubleFlat = 0x1D12B;

// The places on the staff, one per line or space (do 4 is 28): each staff's bottom and top
// lines, and where a signature's sharps and flats stand on the treble staff (two octaves lower,
// fourteen places, on the bass staff).
constexpr int trebleBottom = 30; // mi 4
constexpr int trebleTop = 38;    // fa 5
constexpr int bassBottom = 18;   // sol 2
constexpr int bassTop = 26;      // la 3
constexpr int sharpPlaces[7] = {38, 35, 39, 36, 33, 37, 34};
constexpr int flatPlaces[7] = {34, 37, 33, 36, 32, 35, 31};
// The highest and lowest places a cadence reaches, with a margin: do dièse 6 and sol 1.
constexpr int highest = 44;
constexpr int lowest = 10;
// The space between the staves beyond their places' own, in staff spaces.
constexpr double staffGap = 2.0;
constexpr double heightInSpaces = (highest - lowest) / 2.0 + staffGap;
// How far apart a signature's accidentals stand, in staff spaces.
constexpr double signatureStep = 1.25;

const char* const chordTitles[3] = {"Accord de départ", "Septième de dominante", "Arrivée"};
constexpr const char* sharpOrderNames[7] = {"fa", "do", "sol", "ré", "la", "mi", "si"};

bool onTreble(const StaffSpelling::Note& note) { return note.step() >= 28; }

// A glyph of the music font, its outline scaled so that its ink spans `top` to `bottom`, its
// left edge at `left`, or centred on `centreX` when `centred`.
void drawGlyph(QPainter& p, char32_t code, double left, double top, double bottom,
               bool centred = false) {
    QFont font(musicFont);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, QString::fromUcs4(&code, 1));
    const QRectF ink = path.boundingRect();
    if (ink.height() <= 0)
        return;
    const double scale = (bottom - top) / ink.height();
    QTransform t;
    t.translate(centred ? left - ink.center().x() * scale : left - ink.left() * scale,
                top - ink.top() * scale);
    t.scale(scale, scale);
    p.fillPath(t.map(path), p.pen().color());
}

QString signatureText(int signature) {
    if (signature == 0)
        return QStringLiteral("sans altération");
    const int count = std::abs(signature);
    QStringList letters;
    for (int k = 0; k < count; ++k)
        letters += QString::fromUtf8(signature > 0 ? sharpOrderNames[k] : sharpOrderNames[6 - k]);
    const QString kind = signature > 0
                             ? (count > 1 ? QStringLiteral("dièses") : QStringLiteral("dièse"))
                             : (count > 1 ? QStringLiteral("bémols") : QStringLiteral("bémol"));
    return QStringLiteral("%1 %2 (%3)").arg(count).arg(kind, letters.join(QStringLiteral(", ")));
}

// Where things stand on the staves, for a staff space of `s` pixels.
struct Geometry {
    double s;
    double top;
    double left;
    double right;
    double y(int step) const {
        return top + (highest - step) * s / 2 + (step < 28 ? staffGap * s : 0.0);
    }
};

// An accidental centred on `centreX`, for a note on `step`.
void drawAccidental(QPainter& p, const Geometry& g, int accidental, double centreX, int step) {
    const double at = g.y(step);
    const double s = g.s;
    switch (accidental) {
    case 1:
        drawGlyph(p, sharp, centreX, at - 1.35 * s, at + 1.35 * s, true);
        break;
    case -1:
        drawGlyph(p, flat, centreX, at - 1.75 * s, at + 0.55 * s, true);
        break;
    case 0:
        drawGlyph(p, natural, centreX, at - 1.35 * s, at + 1.35 * s, true);
        break;
    case 2:
        drawGlyph(p, doubleSharp, centreX, at - 0.45 * s, at + 0.45 * s, true);
        break;
    case -2:
        drawGlyph(p, doubleFlat, centreX, at - 1.75 * s, at + 0.55 * s, true);
        break;
    default:
        break;
    }
}

// The two staves joined at their left, their clefs and the signature on both.
void drawStaves(QPainter& p, const Geometry& g, const QColor& ink, int signature) {
    const double s = g.s;
    p.setPen(QPen(ink, std::max(1.0, s / 10)));
    for (const int bottom : {trebleBottom, bassBottom})
        for (int line = bottom; line <= bottom + 8; line += 2)
            p.drawLine(QPointF(g.left, g.y(line)), QPointF(g.right, g.y(line)));
    p.drawLine(QPointF(g.left, g.y(trebleTop)), QPointF(g.left, g.y(bassBottom)));
    p.setPen(ink);
    drawGlyph(p, trebleClef, g.left + 0.5 * s, g.y(trebleTop) - 1.8 * s,
              g.y(trebleBottom) + 1.4 * s);
    drawGlyph(p, bassClef, g.left + 0.5 * s, g.y(bassTop) - 0.05 * s, g.y(bassTop) + 3.2 * s);
    for (int k = 0; k < std::min(std::abs(signature), 7); ++k) {
        const int place = signature > 0 ? sharpPlaces[k] : flatPlaces[k];
        const double x = g.left + s * (4.4 + signatureStep * k);
        drawAccidental(p, g, signature > 0 ? 1 : -1, x, place);
        drawAccidental(p, g, signature > 0 ? 1 : -1, x, place - 14);
    }
}

// A bar line at each x, the last one doubled.
void drawBarLines(QPainter& p, const Geometry& g, const QColor& ink,
                  const std::vector<double>& xs) {
    const double s = g.s;
    p.setPen(QPen(ink, std::max(1.0, s / 10)));
    for (std::size_t k = 0; k < xs.size(); ++k) {
        const bool last = k + 1 == xs.size();
        const double x = xs[k] - (last ? s * 0.7 : 0);
        p.drawLine(QPointF(x, g.y(trebleTop)), QPointF(x, g.y(bassBottom)));
    }
    p.setPen(QPen(ink, s / 2.5));
    p.drawLine(QPointF(xs.back(), g.y(trebleTop)), QPointF(xs.back(), g.y(bassBottom)));
}

// A note head's place: beside the column, to its right, when it stands a step above one drawn
// in the column.
struct Head {
    const StaffSpelling::Note* note;
    bool shifted;
};
std::vector<Head> heads(const std::vector<StaffSpelling::Note>& chord) {
    std::vector<Head> out;
    for (const bool treble : {false, true}) {
        std::optional<Head> below;
        for (const StaffSpelling::Note& note : chord) {
            if (onTreble(note) != treble)
                continue;
            const bool shifted = below && note.step() == below->note->step() + 1 && !below->shifted;
            below = Head{&note, shifted};
            out.push_back(*below);
        }
    }
    return out;
}

// The ledger lines a note stands on or beyond, above or below its staff.
std::vector<int> ledgers(const StaffSpelling::Note& note) {
    const int bottom = onTreble(note) ? trebleBottom : bassBottom;
    const int top = bottom + 8;
    std::vector<int> out;
    for (int l = bottom - 2; l >= note.step(); l -= 2)
        out.push_back(l);
    for (int l = top + 2; l <= note.step(); l += 2)
        out.push_back(l);
    return out;
}

// A chord from `x`, its heads' left edge: ledger lines, whole-note heads in its colour, and the
// accidentals the signature does not give, from the top down, each moved further left where
// one drawn already stands too close above.
void drawChord(QPainter& p, const Geometry& g, const QColor& ink, const QColor& colour, double x,
               const std::vector<StaffSpelling::Note>& chord, int signature) {
    const double s = g.s;
    const double headWidth = 1.5 * s;
    const std::vector<Head> placed = heads(chord);
    p.setPen(QPen(ink, std::max(1.0, s / 10)));
    for (const Head& head : placed) {
        const double shift = head.shifted ? headWidth : 0;
        for (const int l : ledgers(*head.note))
            p.drawLine(QPointF(x - 0.3 * s + shift, g.y(l)),
                       QPointF(x + headWidth + 0.3 * s + shift, g.y(l)));
    }
    for (const Head& head : placed) {
        const QPointF centre(x + headWidth / 2 + (head.shifted ? headWidth : 0),
                             g.y(head.note->step()));
        // A whole note: an oval ring, thicker at its sides.
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addEllipse(centre, headWidth / 2, s * 0.52);
        QPainterPath hole;
        hole.addEllipse(QPointF(0, 0), headWidth * 0.26, s * 0.3);
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotate(-40);
        ring.addPath(turn.map(hole));
        p.fillPath(ring, colour);
    }
    std::vector<std::pair<int, int>> columns; // step, column
    p.setPen(colour);
    for (auto k = placed.size(); k-- > 0;) {
        const StaffSpelling::Note& note = *placed[k].note;
        const std::optional<int> written = StaffSpelling::writtenAccidental(signature, note);
        if (!written)
            continue;
        int column = 0;
        while (std::any_of(columns.begin(), columns.end(), [&](const auto& taken) {
            return taken.second == column && std::abs(taken.first - note.step()) < 6;
        }))
            ++column;
        columns.emplace_back(note.step(), column);
        drawAccidental(p, g, *written, x - 0.8 * s - column * 1.2 * s, note.step());
    }
}

} // namespace

QString StaffPicture::description(const std::array<std::vector<StaffSpelling::Note>, 3>& chords,
                                  const KeyNames::Key& target) {
    QStringList sentences;
    sentences += QStringLiteral("Armure de %1 : %2.")
                     .arg(KeyNames::name(target), signatureText(StaffSpelling::signature(target)));
    for (int c = 0; c < 3; ++c) {
        QStringList bass, treble;
        for (const StaffSpelling::Note& note : chords[c])
            (onTreble(note) ? treble : bass) += StaffSpelling::name(note);
        QStringList parts;
        if (!bass.isEmpty())
            parts += QStringLiteral("%1 en clé de fa").arg(bass.join(u' '));
        if (!treble.isEmpty())
            parts += QStringLiteral("%1 en clé de sol").arg(treble.join(u' '));
        sentences += QStringLiteral("%1 : %2.")
                         .arg(QString::fromUtf8(chordTitles[c]), parts.join(QStringLiteral(" ; ")));
    }
    return sentences.join(u' ');
}

StaffPicture::StaffPicture(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Accords sur la portée"));
    setToolTip(QStringLiteral("Un clic sur un accord le joue seul (Alt+1, Alt+2, Alt+3)"));
    setMinimumSize(240, 150);
    setCursor(Qt::PointingHandCursor);
    clear();
}

void StaffPicture::setCadence(const std::array<Cadence::Chord, 3>& chords,
                              const KeyNames::Key& home, const KeyNames::Key& target) {
    chords_ = StaffSpelling::chords(chords, home, target);
    signature_ = StaffSpelling::signature(target);
    shown_ = true;
    setAccessibleDescription(description(chords_, target));
    update();
}

void StaffPicture::clear() {
    chords_ = {};
    signature_ = 0;
    shown_ = false;
    setAccessibleDescription(QStringLiteral("Aucune question choisie."));
    update();
}

QSize StaffPicture::sizeHint() const { return {380, 210}; }

double StaffPicture::space() const {
    return std::min((height() - 4.0) / heightInSpaces, width() / 34.0);
}

double StaffPicture::chordX(int chord) const {
    const double s = space();
    const double left = s * (5.0 + signatureStep * std::abs(signature_)) + 4;
    const double right = width() - s * 1.5;
    return left + (chord + 0.5) * (right - left) / 3.0;
}

void StaffPicture::mousePressEvent(QMouseEvent* event) {
    if (!shown_ || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const double x = event->position().x();
    const double half = (chordX(1) - chordX(0)) / 2;
    for (int c = 0; c < 3; ++c)
        if (std::abs(x - chordX(c)) <= half) {
            emit chordClicked(c);
            return;
        }
}

void StaffPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    const double s = space();
    const Geometry g{s, (height() - heightInSpaces * s) / 2, 4, width() - s};
    drawStaves(p, g, ink, signature_);
    drawBarLines(p, g, ink,
                 {(chordX(0) + chordX(1)) / 2, (chordX(1) + chordX(2)) / 2, g.right - s * 0.2});
    if (!shown_)
        return;
    for (int c = 0; c < 3; ++c)
        drawChord(p, g, ink, KeyboardPicture::chordColour(c), chordX(c) - 0.75 * s, chords_[c],
                  signature_);
}
