#pragma once

#include "progression/AskedQuestion.h"
#include "progression/OtherMachinesRows.h"
#include "progression/ProgressionFigures.h"
#include "records/history/Assignment.h"
#include "records/log/SeriesSummary.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class History;
class HistoryConnection;

// Reads the figures of a period from the history, the counting done by SQLite on its indexes
// and on the days' sums it keeps, and adds the series of the results log that the history does
// not hold: the ones played before it was written, or while it could not be; and, once given,
// the class server's rows of the student's other machines.
class ProgressionReader {
public:
    // Opens the history for reading in the calling thread, once its queued writes are done.
    // A history that cannot be read leaves the log's series alone, and says why in problem().
    ProgressionReader(History& history, QList<SeriesSummary> loggedSeries);
    ~ProgressionReader();
    ProgressionReader(const ProgressionReader&) = delete;
    ProgressionReader& operator=(const ProgressionReader&) = delete;

    // The student's rows on the class server that the history does not hold: from now on the
    // figures also count those that the results log does not hold either (by their
    // identifiers), each once.
    void addClassRows(const StudentRows& rows);

    // Why the history cannot be read, in French; empty when it can.
    QString problem() const;

    // The figures of the series ended and the questions asked from that moment on; of all
    // when none is given. With a drill's name, only those of its series, on this machine and
    // on the class server: a series recorded without a drill is the exercise as it always was in
    // its mode, whose name its mode's is.
    ProgressionFigures figures(const std::optional<QDateTime>& from,
                               const std::optional<QString>& drill = std::nullopt);

    // The names of the drills the history's ended series were played in, each once, in the
    // order of their first series, then those of the results log's and of the class server's
    // other rows; the series without a drill under their mode's name.
    QStringList drills();

    // The questions asked from that moment on, or all, that the filter keeps, newest first:
    // `count` of them from the one at `offset`; once the class server's rows are given, the
    // student's other machines' among them, each once. The results log keeps none. Throws
    // Error when the history cannot be read.
    QList<AskedQuestion> questions(const std::optional<QDateTime>& from, QuestionFilter filter,
                                   int offset, int count);

    // The assignments the history keeps, the earliest due first, each with the progress of
    // this machine's series and, once given, of the student's other machines' on the class
    // server. Throws Error when the history cannot be read.
    std::vector<std::pair<Assignment, AssignmentProgress>> assignments(const QDateTime& now);

private:
    // A drill and mode of the history's ended series (either may be null), and its first
    // series.
    struct DrillAndMode {
        QVariant drill;
        QVariant mode;
        qint64 firstId;
    };
    std::vector<DrillAndMode> playedDrills();
    // This machine's questions alone.
    QList<AskedQuestion> historyQuestions(const std::optional<QDateTime>& from,
                                          QuestionFilter filter, int offset, int count);
    void readSeries(const std::optional<QDateTime>& from, const std::optional<QString>& drill,
                    ProgressionFigures& figures);
    void readQuestions(const std::optional<QDateTime>& from, const std::optional<QString>& drill,
                       ProgressionFigures& figures);
    void countQuestions(const QString& condition, const QVariantList& values,
                        ProgressionFigures& figures);
    void addDaySums(const std::optional<QDateTime>& from, ProgressionFigures& figures);
    void addLoggedSeries(const std::optional<QDateTime>& from, const std::optional<QString>& drill,
                         ProgressionFigures& figures) const;

    QString path_;
    std::unique_ptr<HistoryConnection> connection_;
    QString problem_;
    QList<SeriesSummary> loggedSeries_;
    std::optional<OtherMachinesRows> otherMachines_;
};
