/*
 * Offers one student's questions page by page: the caller's work is queued on the class's reading
 * thread and handed a function that already holds the student, so it chooses just the period, the
 * filter and the page.
 */
#include "class/StudentQuestionPages.h"

#include "class/ClassReader.h"
#include "class/ClassReading.h"

#include <utility>

StudentQuestionPages::StudentQuestionPages(ClassReading& reading, const QString& student)
    : reading_(reading), student_(student) {}

void StudentQuestionPages::readQuestions(QObject* receiver, std::function<void(const Reader&)> work,
                                         std::function<void(const QString& failure)> done) {
    reading_.read(
        receiver,
        [work = std::move(work), student = student_](ClassReader& reader) {
            // The function borrows the reader by reference, so the work must not keep it after
            // returning.
            work([&reader, &student](const std::optional<QDateTime>& from, QuestionFilter filter,
                                     int offset, int count) {
                return reader.studentQuestions(student, from, filter, offset, count);
            });
        },
        std::move(done));
}
