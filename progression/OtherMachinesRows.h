#pragma once

#include "progression/ProgressionFigures.h"
#include "records/class/StudentRows.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

class HistoryConnection;

// The student's rows on the class server that this machine does not hold: those played on the
// student's other machines. A series or a question known here (by its identifier) counts once,
// from here; a series sent from a results log counts as a series of the log.
class OtherMachinesRows {
public:
    // Keeps the server's rows that neither the history (when there is one) nor the results
    // log's series (by their identifiers) hold. Throws Error when the history cannot be read.
    OtherMachinesRows(const StudentRows& server, HistoryConnection* history,
                      const QSet<QString>& loggedHere);

    // Adds the series ended and the questions asked from that moment on, or all, to the
    // figures; the series stay in the order of their ends.
    void addTo(const std::optional<QDateTime>& from, ProgressionFigures& figures) const;

private:
    struct Series {
        SeriesSummary summary;
        bool withoutQuestions; // none of its questions on the server: the log's figures alone
    };
    QList<Series> series_;
    QList<StudentQuestionRow> questions_;
};
