#pragma once

#include "progression/QuestionPages.h"

#include <QString>

class ClassReading;

// One student's questions on the class server, for the review in their teacher's window: read
// on the class's reading thread, as its figures are.
class StudentQuestionPages : public QuestionPages {
public:
    // The readings must outlive the pages.
    StudentQuestionPages(ClassReading& reading, const QString& student);

    void readQuestions(QObject* receiver, std::function<void(const Reader&)> work,
                       std::function<void(const QString& failure)> done) override;

private:
    ClassReading& reading_;
    QString student_;
};
