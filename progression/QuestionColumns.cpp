/*
 * Turns one kept question into the nine texts of a CSV row: fields() passes the coded values
 * through small helpers and copies the others. A moment, a button or an outcome that a helper does
 * not know comes out as it was kept, or as its number, so that the row is still written.
 */
#include "progression/QuestionColumns.h"

#include "exercise/KeyNames.h"
#include "progression/AnswerNames.h"

#include <QDateTime>

namespace {

// Converts to the time zone of the machine that exports; a text that does not parse is returned
// unchanged.
QString localMoment(const QString& kept) {
    const QDateTime moment = QDateTime::fromString(kept, Qt::ISODate);
    return moment.isValid() ? moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            : kept;
}

// A button as the main window names it, with what its key is to a home key of its mode: a
// wrong answer may be a button of the other mode's row.
QString answerName(int button) {
    const QString degree = AnswerNames::degree(button);
    if (degree.isEmpty())
        return QString::number(button);
    return degree + QStringLiteral(", ") +
           KeyNames::relation(AnswerNames::major(button), AnswerNames::degreeOf(button));
}

// "7,10" gives two names joined by " ; ", since a name itself contains a comma. An empty text
// gives an empty field, not a button 0.
QString wrongNames(const QString& kept) {
    QStringList names;
    for (const QString& button : kept.split(u',', Qt::SkipEmptyParts))
        names += answerName(button.toInt());
    return names.join(QStringLiteral(" ; "));
}

QString outcomeWord(const QString& kept) {
    if (kept == u"right")
        return QStringLiteral("juste");
    if (kept == u"abandoned")
        return QStringLiteral("abandonnée");
    if (kept == u"open")
        return QStringLiteral("sans réponse");
    return kept;
}

} // namespace

namespace QuestionColumns {

// The order must stay that of fields(), which pairs with it by position alone.
QStringList headers() {
    return {QStringLiteral("Posée le"),
            QStringLiteral("Série"),
            QStringLiteral("Accords"),
            QStringLiteral("Ton de départ"),
            QStringLiteral("Réponse attendue"),
            QStringLiteral("Réponses fausses"),
            QStringLiteral("Issue"),
            QStringLiteral("Réflexion (s)"),
            QStringLiteral("Réécoutes")};
}

QStringList fields(const Kept& question) {
    return {localMoment(question.askedAt),
            question.series,
            question.mode == 2 ? QStringLiteral("renversements") : QStringLiteral("fondamentaux"),
            KeyNames::name(KeyNames::homeKey(question.tonic, question.major)),
            answerName(question.expected),
            wrongNames(question.wrongAnswers),
            outcomeWord(question.outcome),
            question.reflection,
            question.replays};
}

} // namespace QuestionColumns
