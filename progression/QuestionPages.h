#pragma once

#include "progression/AskedQuestion.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QObject;

// Where the review reads its questions, a page at a time, off the window's thread: the
// student's own history (with their other machines' rows from the class server), or a
// student's rows on the class server for their teacher.
class QuestionPages {
public:
    // The questions asked from that moment on, or all, that the filter keeps, newest first:
    // `count` of them from the one at `offset`. Throws Error when they cannot be read.
    using Reader = std::function<QList<AskedQuestion>(
        const std::optional<QDateTime>& from, QuestionFilter filter, int offset, int count)>;

    virtual ~QuestionPages() = default;

    // Runs `work` on the reading thread with the reader, then `done` on the receiver's thread
    // with the text of what the work threw, in French, or an empty text; nothing is told to a
    // receiver that is gone by then.
    virtual void readQuestions(QObject* receiver, std::function<void(const Reader&)> work,
                               std::function<void(const QString& failure)> done) = 0;

protected:
    QuestionPages() = default;
    QuestionPages(const QuestionPages&) = default;
    QuestionPages& operator=(const QuestionPages&) = default;
};
