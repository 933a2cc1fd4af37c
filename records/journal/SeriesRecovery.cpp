/*
 * Brings the series left in journals into the results log, one journal after the other. For each,
 * recoverOne() reads the record, settles its line, adds that to the log, hands the record on and
 * removes the journal. An Error before the removal leaves the journal in place, and recover() goes
 * on with the next one.
 */
#include "records/journal/SeriesRecovery.h"

#include "host/Error.h"
#include "host/LoggingCategories.h"
#include "host/RegionalFormats.h"
#include "records/journal/Journal.h"
#include "records/journal/SeriesRecord.h"
#include "records/log/ResultsLine.h"
#include "records/log/ResultsLog.h"

#include <optional>

namespace {

// The line of a series whose program died: written with its last change, as a save at that
// moment would have written it.
QString lineOf(const SeriesRecord& record, const QString& decimalSeparator) {
    const QDateTime& at = record.lastChange;
    const RegionalTexts texts{RegionalFormats::shortDate(at.date()),
                              RegionalFormats::longTime(at.time()), decimalSeparator};
    return resultsLine(record.figures, at.time(), texts);
}

void recoverOne(Journal& journal, ResultsLog& log, const QString& decimalSeparator,
                const std::function<void(const SeriesRecord&)>& alsoKeep) {
    std::optional<SeriesRecord> record = SeriesRecord::read(journal.read());
    if (!record) {
        // Not a journal this program wrote: nothing in it can become a line.
        qCWarning(lcLog, "unreadable series journal removed: %s", qPrintable(journal.path()));
        journal.remove();
        return;
    }
    // A line already there is used as it stands. Built again under other regional formats it could
    // differ by a character, and appendOnce(), which compares whole lines, would add the series a
    // second time.
    if (record->pendingLine.isEmpty()) {
        record->pendingLine = lineOf(*record, decimalSeparator);
        journal.write(record->text());
    }
    const bool added = log.appendOnce(record->pendingLine);
    qCDebug(lcLog, "series of %s %s", qPrintable(journal.path()),
            added ? "logged" : "was in the log already");
    // Called even when the log had the line already: an earlier run may have ended between the two
    // steps.
    if (alsoKeep)
        alsoKeep(*record);
    journal.remove();
}

} // namespace

void SeriesRecovery::recover(const QString& journalFolder, ResultsLog& log,
                             const QString& decimalSeparator,
                             const std::function<void(const SeriesRecord&)>& alsoKeep) {
    if (journalFolder.isEmpty())
        return;
    std::optional<Error> failure;
    for (Journal& journal : Journal::orphans(journalFolder)) {
        try {
            recoverOne(journal, log, decimalSeparator, alsoKeep);
        } catch (const Error& error) {
            if (!failure)
                failure = error;
        }
    }
    if (failure)
        throw *failure;
}
