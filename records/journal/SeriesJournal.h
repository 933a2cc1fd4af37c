#pragma once

#include "records/journal/Journal.h"
#include "records/journal/SeriesRecord.h"

#include <QString>

#include <optional>

// The journal of the running series: kept from its first question until its line is in the
// results log, so that a series whose program dies (a crash, a kill, a lost display) still
// reaches the log at the next start (SeriesRecovery). The journal is a safety net, not the
// exercise: one that cannot be kept is said once on standard error, and the series goes on.
class SeriesJournal {
public:
    // Journals kept in that folder; none at all when it is empty.
    explicit SeriesJournal(const QString& folder);

    // "orbelune" in the user's XDG state folder; empty when the user has none.
    static QString defaultFolder();

    const QString& folder() const { return folder_; }
    // Replaces what the journal says of the series.
    void keep(const SeriesRecord& record);
    // The series is logged, or has no question: nothing is left to keep.
    void discard();

private:
    void tell(const QString& message);

    QString folder_;
    std::optional<Journal> journal_;
    bool told_ = false;
};
