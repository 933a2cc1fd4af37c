#pragma once

#include "records/SeriesObserver.h"
#include "records/journal/Journal.h"
#include "records/journal/SeriesRecord.h"

#include <QString>

#include <optional>

// The journal of the running series: kept from its first question until its line is in the
// results log, so that a series whose program dies (a crash, a kill, a lost display) still
// reaches the log at the next start (SeriesRecovery). The journal is a safety net, not the
// exercise: one that cannot be kept is said once on standard error, and the series goes on.
// Observing the exercise, it also keeps when the series started, its UUID and its open
// question with the wrong answers given so far, for the history to have them after a crash. The
// window's thread.
class SeriesJournal : public SeriesObserver {
public:
    // Journals kept in that folder; none at all when it is empty.
    explicit SeriesJournal(const QString& folder);

    // "orbelune" in the user's XDG state folder; empty when the user has none.
    static QString defaultFolder();

    const QString& folder() const { return folder_; }
    // Replaces what the journal says of the series, with its start and its open question
    // while its figures count one open.
    void keep(const SeriesRecord& record);
    // The series is logged, or has no question: nothing is left to keep.
    void discard();

    void seriesStarted(const QDateTime& at, const QUuid& series, const QString& drill,
                       const QByteArray& definition) override;
    void questionAsked(const QDateTime& at, int mode, int tonic, bool major, int expected) override;
    void replayed() override {}
    // The journal has the series' figures with this answer counted already: it is written
    // again with the button.
    void wrongAnswer(int button) override;
    void questionSettled(bool right, int reflectionSeconds) override;
    void seriesEnded(const QDateTime& at, const SeriesFigures& figures) override;

private:
    void write(SeriesRecord record);
    void tell(const QString& message);

    std::optional<SeriesRecord> kept_;
    QDateTime seriesStart_;
    QUuid seriesId_;
    std::optional<OpenQuestion> open_;

    QString folder_;
    std::optional<Journal> journal_;
    bool told_ = false;
};
