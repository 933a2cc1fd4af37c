#include "records/journal/SeriesJournal.h"

#include "host/Error.h"
#include "host/LoggingCategories.h"
#include "host/UserFolders.h"
#include "host/UserNotice.h"
#include "records/RowLimits.h"

#include <utility>

SeriesJournal::SeriesJournal(const QString& folder) : folder_(folder) {}

QString SeriesJournal::defaultFolder() {
    const QString state = UserFolders::state();
    return state.isEmpty() ? QString() : state + QStringLiteral("/orbelune");
}

void SeriesJournal::keep(const SeriesRecord& record) {
    if (folder_.isEmpty())
        return;
    kept_ = record;
    write(record);
}

void SeriesJournal::write(SeriesRecord record) {
    const SeriesFigures& f = record.figures;
    record.seriesStart = seriesStart_;
    record.seriesId = seriesId_;
    // The figures say whether a question is open: one answered or given up is settled
    // already, though its observers may not have heard of it yet.
    if (f.questions > f.justes + f.abandons)
        record.open = open_;
    try {
        if (!journal_)
            journal_ = Journal::create(folder_);
        journal_->write(record.text());
    } catch (const Error& error) {
        tell(error.message());
    }
}

void SeriesJournal::seriesStarted(const QDateTime& at, const QUuid& series, const QString&,
                                  const QByteArray&) {
    seriesStart_ = at;
    seriesId_ = series;
    open_.reset();
}

void SeriesJournal::questionAsked(const QDateTime& at, int mode, int tonic, bool major,
                                  int expected) {
    open_ = OpenQuestion{at, mode, tonic, major, expected, {}};
}

void SeriesJournal::wrongAnswer(int button) {
    if (!open_ || button < 1 || button > 10)
        return;
    // The question keeps its first wrong answers only, as the history does.
    if (open_->wrongAnswers.size() < RowLimits::wrongAnswers)
        open_->wrongAnswers.append(button);
    if (journal_ && kept_)
        write(*kept_);
}

void SeriesJournal::questionSettled(bool, int) { open_.reset(); }

void SeriesJournal::seriesEnded(const QDateTime&, const SeriesFigures&) { open_.reset(); }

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
    kept_.reset();
}

void SeriesJournal::tell(const QString& message) {
    qCWarning(lcLog, "series journal: %s", qPrintable(message));
    if (std::exchange(told_, true))
        return;
    tellUser(QStringLiteral("la série en cours n'est pas mise à l'abri d'un arrêt brutal (%1)")
                 .arg(message));
}
