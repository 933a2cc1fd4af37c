/*
 * Turns what an administrator typed into rows of orbelune.assignments, and those rows back into
 * lines of text. Typed values are parsed first, by helpers that throw Error on a bad one; then a
 * single transaction makes the checks that need the server and reads or writes the rows. Results
 * are gathered in local variables and said after the transaction returns, so a step that throws
 * announces nothing.
 */
#include "classadmin/Assignments.h"

#include "classadmin/ClassAdmin.h"
#include "classadmin/SchoolNames.h"
#include "exercise/DrillFile.h"
#include "exercise/DrillPresets.h"
#include "host/Error.h"
#include "records/class/ClassConnection.h"

#include <QDateTime>
#include <QRegularExpression>

#include <utility>

namespace {

constexpr int mostSeries = 100;
constexpr int titleCharacters = 200;

// passMarkOf fills one of the two and leaves the other a null QVariant. passMarkText later tells
// the two kinds apart by whether the grade is NULL.
struct PassMark {
    QVariant grade; // out of 20
    QVariant share; // of right first answers, 0 to 1
};

double typedNumber(const QString& typed) { return QString(typed).replace(u',', u'.').toDouble(); }

// The whole text must match one of the two forms. "12,5/20" gives a grade of 12.5 and no share;
// "80%" and "80 %" give a share of 0.8 and no grade. Zero fits both patterns, so the range tests
// are what refuse it.
PassMark passMarkOf(const QString& typed) {
    static const QRegularExpression grade(QStringLiteral(R"(^(\d+(?:[.,]\d+)?)/20$)"));
    static const QRegularExpression share(QStringLiteral(R"(^(\d+(?:[.,]\d+)?) ?%$)"));
    if (const auto m = grade.match(typed); m.hasMatch()) {
        const double value = typedNumber(m.captured(1));
        if (value <= 0 || value > 20)
            throw Error(QStringLiteral("la note de réussite « %1 » n'est pas entre 0 et 20 : "
                                       "rien n'est changé")
                            .arg(typed));
        return {value, QVariant()};
    }
    if (const auto m = share.match(typed); m.hasMatch()) {
        const double value = typedNumber(m.captured(1));
        if (value <= 0 || value > 100)
            throw Error(QStringLiteral("la part de réussite « %1 » n'est pas entre 0 et 100 % : "
                                       "rien n'est changé")
                            .arg(typed));
        return {QVariant(), value / 100};
    }
    throw Error(QStringLiteral("la réussite « %1 » n'est ni une note sur 20 (12/20) ni une part "
                               "de bonnes premières réponses (80%) : rien n'est changé")
                    .arg(typed));
}

// toInt clears the flag for text that is not a whole number or does not fit an int, so the one
// test refuses "abc", "2.5", "0" and "101" alike.
int seriesOf(const QString& typed) {
    bool number = false;
    const int series = typed.toInt(&number);
    if (!number || series < 1 || series > mostSeries)
        throw Error(QStringLiteral("le nombre de séries « %1 » n'est pas un nombre de 1 à %2 : "
                                   "rien n'est changé")
                        .arg(typed)
                        .arg(mostSeries));
    return series;
}

// A day alone is due at its end, in this machine's time zone, as a teacher says "by Friday".
QDateTime dueOf(const QString& typed) {
    // Without the length test, the ISO reading would take the day out of "2027-01-15T18:00" and
    // drop its hour.
    const QDate day =
        typed.size() == 10 ? QDate::fromString(typed, Qt::ISODate) : QDate(); // no time after it
    QDateTime due = day.isValid()
                        ? QDateTime(day, QTime(23, 59, 59))
                        : QDateTime::fromString(typed, QStringLiteral("yyyy-MM-dd'T'HH:mm"));
    // A day that does not exist, such as 2027-02-30, gives an invalid QDate, then fails the form
    // with an hour too, so this one test covers both forms.
    if (!due.isValid())
        throw Error(QStringLiteral("l'échéance « %1 » n'est pas une date (2027-01-15, ou "
                                   "2027-01-15T18:00) : rien n'est changé")
                        .arg(typed));
    return due;
}

// The length is measured after trimming, so a title of spaces alone counts as empty. Control
// characters are refused inside the title as well: a tab or a line break there would split the
// tab-separated line that list() prints.
QString titleOf(const QString& typed) {
    QString title = typed.trimmed();
    bool shows = !title.isEmpty() && title.size() <= titleCharacters;
    for (const QChar c : title)
        shows =
            shows && c.category() != QChar::Other_Control && c.category() != QChar::Other_Format;
    if (!shows)
        throw Error(QStringLiteral("le titre « %1 » doit tenir en 1 à %2 caractères visibles : "
                                   "rien n'est changé")
                        .arg(typed)
                        .arg(titleCharacters));
    return title;
}

// The share must be in the column just after the grade, as in list()'s SELECT (5, then 6). It is
// shown as a whole percentage: 0.8 gives "80%", 0.666 gives "67%".
QString passMarkText(const ServerRows& rows, int row, int gradeColumn) {
    if (!rows.isNull(row, gradeColumn))
        return rows.text(row, gradeColumn) + QStringLiteral("/20");
    return QString::number(qRound(rows.text(row, gradeColumn + 1).toDouble() * 100)) + u'%';
}

} // namespace

// The connection and the admin are kept by reference and must outlive this object. The admin must
// work on the same connection, or its checks would run outside the transactions opened here.
Assignments::Assignments(ClassConnection& connection, ClassAdmin& admin,
                         std::function<void(const QString&)> say)
    : connection_(connection), admin_(admin), say_(std::move(say)) {}

void Assignments::set(const Set& assignment) {
    const QString className = SchoolNames::className(assignment.className);
    if (!assignment.student.isEmpty())
        SchoolNames::checkRoleName(assignment.student);
    // From here to the drill, the typed values are read with no transaction open, so a mistake in
    // one of them ends the step before the server's tables are touched.
    const int series = seriesOf(assignment.series);
    const PassMark passMark = passMarkOf(assignment.passMark);
    const QDateTime due = dueOf(assignment.due);
    const QString title = titleOf(assignment.title);
    // The drill is read here as a student's program will read it: a file this program cannot
    // read never reaches a student.
    const QByteArray file = DrillPresets::chosenText(assignment.drill);
    const Drill drill = DrillFile::read(file, assignment.drill);
    // A null student means the whole class; list() turns that NULL into an empty text, then into
    // "toute la classe".
    const QVariant student = assignment.student.isEmpty() ? QVariant() : assignment.student;
    QString said;
    connection_.transaction([&] {
        admin_.requireSchema();
        admin_.requireClass(className);
        if (!assignment.student.isEmpty() &&
            connection_.value("SELECT count(*) FROM orbelune.students WHERE role = $1 AND "
                              "class = $2",
                              {assignment.student, className}) != QLatin1String("1"))
            throw Error(QStringLiteral("« %1 » n'est pas un élève de la classe « %2 » : rien "
                                       "n'est changé")
                            .arg(assignment.student, className));
        // The server's clock decides, as it stamps the assignment.
        if (connection_.value("SELECT $1::timestamptz <= now()",
                              {due.toUTC().toString(Qt::ISODate)}) == QLatin1String("t"))
            throw Error(QStringLiteral("l'échéance « %1 » est passée : rien n'est changé")
                            .arg(assignment.due));
        // The drill's text itself is stored, so a later edit of the file does not alter an
        // assignment already given. RETURNING yields a row just for an insert that took place: one
        // row carries the new number, and none means that the assignment was already there.
        const ServerRows made = connection_.run(
            "INSERT INTO orbelune.assignments(class, student, title, drill_name, drill_file, "
            "series, pass_grade, pass_share, due_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) "
            "ON CONFLICT DO NOTHING RETURNING id",
            {className, student, title, drill.name, QString::fromUtf8(file), series, passMark.grade,
             passMark.share, due.toUTC().toString(Qt::ISODate)});
        const QString whom =
            assignment.student.isEmpty()
                ? QStringLiteral("la classe « %1 »").arg(className)
                : QStringLiteral("« %1 » (classe « %2 »)").arg(assignment.student, className);
        said = made.count() == 1
                   ? QStringLiteral("Le devoir n° %1 « %2 » est donné à %3.")
                         .arg(made.text(0, 0), title, whom)
                   : QStringLiteral("Le devoir « %1 » est déjà donné à %2 : rien n'est changé.")
                         .arg(title, whom);
    });
    say_(said);
}

void Assignments::list(const QString& typed) {
    const QString className = SchoolNames::className(typed);
    QStringList lines;
    connection_.transaction([&] {
        admin_.requireSchema();
        admin_.requireClass(className);
        // The due date travels as seconds since 1970, which do not depend on the session's time
        // zone or date style, and is shown in this machine's time. The id settles the order of
        // assignments due at the same moment.
        const ServerRows rows = connection_.run(
            "SELECT id, coalesce(student, ''), title, drill_name, series, pass_grade, pass_share, "
            "extract(epoch FROM due_at)::bigint FROM orbelune.assignments WHERE class = "
            "$1 ORDER BY due_at, id",
            {className});
        for (int row = 0; row < rows.count(); ++row)
            lines += QStringLiteral("%1\t%2\t%3\t%4\t%5 série(s)\t%6\t%7")
                         .arg(rows.text(row, 0),
                              rows.text(row, 1).isEmpty() ? QStringLiteral("toute la classe")
                                                          : rows.text(row, 1),
                              rows.text(row, 2), rows.text(row, 3), rows.text(row, 4),
                              passMarkText(rows, row, 5),
                              QDateTime::fromSecsSinceEpoch(rows.text(row, 7).toLongLong())
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    });
    say_(lines.isEmpty() ? QStringLiteral("La classe « %1 » n'a aucun devoir.").arg(className)
                         : QStringLiteral("Devoirs de la classe « %1 » :").arg(className));
    for (const QString& line : std::as_const(lines))
        say_(line);
}

// The number alone designates the assignment, so no class is asked for. Text that is not a whole
// number or overflows 64 bits clears the flag, and "0" or "-3" fails the second test.
void Assignments::remove(const QString& typed) {
    bool number = false;
    const qlonglong id = typed.toLongLong(&number);
    if (!number || id < 1)
        throw Error(QStringLiteral("« %1 » n'est pas un numéro de devoir (orbelune-classe "
                                   "devoirs CLASSE les donne)")
                        .arg(typed));
    // Stays 0 when no row has that number, which is reported as nothing changed and not thrown.
    int removed = 0;
    connection_.transaction([&] {
        admin_.requireSchema();
        removed = connection_.run("DELETE FROM orbelune.assignments WHERE id = $1", {id}).changed();
    });
    say_(removed ? QStringLiteral("Le devoir n° %1 est retiré.").arg(id)
                 : QStringLiteral("Le devoir n° %1 n'existe pas : rien n'est changé.").arg(id));
}
