#pragma once

#include "records/SeriesFigures.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// What the journal of a running series says: its figures and the local time of their last
// change, and, while a save is under way, the line that save adds to the results log. As text:
// a first line naming the format, then one "name=value" line per field.
struct SeriesRecord {
    SeriesFigures figures;
    QDateTime lastChange; // local time; only its date and time are kept
    QString pendingLine;  // empty when no save is under way

    QByteArray text() const;
    // The record that text() wrote; empty when the text is not one.
    static std::optional<SeriesRecord> read(const QByteArray& text);
};
