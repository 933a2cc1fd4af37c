#pragma once

#include "records/SeriesFigures.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The question a series has open, as far as it went.
struct OpenQuestion {
    QDateTime askedAt; // kept to the millisecond with its offset from UTC
    int mode = 1;
    int tonic = 0; // MIDI note of the home key's tonic
    bool major = true;
    int expected = 1;        // the button of the right answer, 1 to 10
    QList<int> wrongAnswers; // the wrong buttons clicked so far, in order
};

// What the journal of a running series says: its figures and the local time of their last
// change, and, while a save is under way, the line that save adds to the results log; since
// later versions also when the series started, its open question and the UUID that names the
// series in the history, which the journals of former versions do not have. As text: a first
// line naming the format, then one "name=value" line per field.
struct SeriesRecord {
    SeriesFigures figures;
    QDateTime lastChange;               // local time; only its date and time are kept
    QString pendingLine;                // empty when no save is under way
    QDateTime seriesStart{};            // with its offset from UTC; invalid when not known
    std::optional<OpenQuestion> open{}; // none when no question is open, or not known
    QUuid seriesId{};                   // null when not known

    QByteArray text() const;
    // The record that text() wrote; empty when the text is not one.
    static std::optional<SeriesRecord> read(const QByteArray& text);
};
