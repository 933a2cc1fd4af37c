#include "records/journal/SeriesJournal.h"

#include "host/Error.h"
#include "host/LoggingCategories.h"
#include "host/UserFolders.h"
#include "host/UserNotice.h"

#include <utility>

SeriesJournal::SeriesJournal(const QString& folder) : folder_(folder) {}

QString SeriesJournal::defaultFolder() {
    const QString state = UserFolders::state();
    return state.isEmpty() ? QString() : state + QStringLiteral("/orbelune");
}

void SeriesJournal::keep(const SeriesRecord& record) {
    if (folder_.isEmpty())
        return;
    try {
        if (!journal_)
            journal_ = Journal::create(folder_);
        journal_->write(record.text());
    } catch (const Error& error) {
        tell(error.message());
    }
}

void SeriesJournal::discard() {
    if (!journal_)
        return;
    try {
        journal_->remove();
    } catch (const Error& error) {
        // Left behind, it names the line that is in the log already: the next start finds it
        // there and only removes the journal.
        qCWarning(lcLog, "series journal: %s", qPrintable(error.message()));
    }
    journal_.reset();
}

void SeriesJournal::tell(const QString& message) {
    qCWarning(lcLog, "series journal: %s", qPrintable(message));
    if (std::exchange(told_, true))
        return;
    tellUser(QStringLiteral("la série en cours n'est pas mise à l'abri d'un arrêt brutal (%1)")
                 .arg(message));
}
