#pragma once

#include "progression/AskedQuestion.h"
#include "progression/ProgressionFigures.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ClassConnection;

// One student's line in the class's view over a period.
struct StudentSummary {
    QString name; // the student's role on the server
    qint64 series = 0;
    qint64 questions = 0;
    std::optional<double> firstRightPercent; // of the questions with a first answer
    std::optional<double> averageGrade;      // of the series with a grade, out of 20
    std::optional<double> averageReflection; // seconds per question
    std::optional<QDateTime> lastPractice;   // ever, not only in the period
};

// Reads the class server for the teacher's view and for a student's progression: every
// figure is counted by the server on its indexes, and the server shows each role only what
// it may see (a teacher their classes, a student their own rows). Throws ServerFailure.
class ClassReader {
public:
    explicit ClassReader(ClassConnection& connection);

    // The classes the role may see, by name.
    QStringList classes();
    // A line per student of the class, by name; from: the start of the period, none for all.
    QList<StudentSummary> students(const QString& className, const std::optional<QDateTime>& from);
    // The class's answers over the period: right first answers and confusion, and the totals.
    ProgressionFigures classFigures(const QString& className, const std::optional<QDateTime>& from);
    // One student's figures as the progression window shows them, every series included.
    ProgressionFigures studentFigures(const QString& student, const std::optional<QDateTime>& from);

    // One student's questions as the review lists them, newest first, that the filter keeps:
    // `count` from the one at `offset`. A question outside what the program writes is left out.
    QList<AskedQuestion> studentQuestions(const QString& student,
                                          const std::optional<QDateTime>& from,
                                          QuestionFilter filter, int offset, int count);

    // Every question of the class, in the order asked, as CSV: the student's name first, then
    // the columns of the history's export. The file is written as the history's export writes
    // it (kept whole on any failure, "-" for standard output, a device or a pipe in place).
    // A question whose fields are outside what the program writes is left out, and
    // `setAside` counts it. Returns why it could not be written, in French; throws
    // ServerFailure.
    std::optional<QString> exportCsv(const QString& className, const QString& path,
                                     qint64* setAside = nullptr);

    // The connection the reader reads on, for the readings of other parts of the view.
    ClassConnection& connection() { return connection_; }

private:
    ClassConnection& connection_;
};
