#include "progression/ConfusionTable.h"

#include "progression/AnswerNames.h"

#include <QHeaderView>

namespace {

// Two rows of headings over the columns, two columns of headings before the rows.
constexpr int headings = 2;

const QColor headingColour(235, 235, 235);
const QColor rightColour(198, 239, 206);
const QColor wrongColour(255, 214, 170);

QTableWidgetItem* heading(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setBackground(headingColour);
    item->setFlags(Qt::ItemIsEnabled);
    QFont bold = item->font();
    bold.setBold(true);
    item->setFont(bold);
    return item;
}

// "2 fois III", "1 fois III (tons mineurs)": an answer given, named with its home keys when
// they are not those of the answer expected.
QString givenInWords(int count, int given, int expected) {
    if (given == expected)
        return QStringLiteral("%1 fois juste").arg(count);
    if (given == ProgressionFigures::givenUp + 1)
        return count == 1 ? QStringLiteral("1 abandon") : QStringLiteral("%1 abandons").arg(count);
    QString answer = AnswerNames::degree(given);
    if (AnswerNames::major(given) != AnswerNames::major(expected))
        answer += QStringLiteral(" (%1)").arg(AnswerNames::homeKeys(AnswerNames::major(given)));
    return QStringLiteral("%1 fois %2").arg(count).arg(answer);
}

// Each answer expected that has counts, with the answers given for it, in the table's order.
QString inWords(const Confusion& confusion) {
    QStringList rows;
    for (int expected = 1; expected <= Drill::answerCount; ++expected) {
        QStringList given;
        for (int g = 1; g <= 11; ++g)
            if (const qint64 count = confusion[expected - 1][g - 1]; count > 0)
                given += givenInWords(count, g, expected);
        if (!given.isEmpty())
            rows += QStringLiteral("%1, %2, attendue : %3")
                        .arg(AnswerNames::degree(expected),
                             AnswerNames::homeKeys(AnswerNames::major(expected)),
                             given.join(QStringLiteral(", ")));
    }
    return rows.isEmpty() ? QStringLiteral("Aucune réponse dans la période.")
                          : rows.join(QStringLiteral(" ; ")) + u'.';
}

} // namespace

int ConfusionTable::rowOf(int expected) { return headings + expected - 1; }
int ConfusionTable::columnOf(int given) { return headings + given - 1; }

ConfusionTable::ConfusionTable(QWidget* parent)
    : QTableWidget(headings + 10, headings + 11, parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Tab reaches it, for a screen reader's user, who reads each cell with its headers: those
    // stay hidden (the headings drawn are cells across several columns) but name the answers.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Réponses données selon la réponse attendue"));
    QStringList given{QStringLiteral("ton de départ"), QStringLiteral("degré attendu")};
    QStringList expected{QStringLiteral("réponse donnée"), QStringLiteral("degré donné")};
    for (int button = 1; button <= Drill::answerCount; ++button) {
        const QString answer = AnswerNames::degree(button) + QStringLiteral(", ") +
                               AnswerNames::homeKeys(AnswerNames::major(button));
        given << QStringLiteral("donnée : ") + answer;
        expected << QStringLiteral("attendue : ") + answer;
    }
    given << QStringLiteral("abandon");
    setHorizontalHeaderLabels(given);
    setVerticalHeaderLabels(expected);

    setSpan(0, 0, headings, headings);
    setItem(0, 0, heading(QStringLiteral("attendue ↓  donnée →")));
    for (const bool major : {true, false}) {
        const int first = major ? 1 : 6;
        setSpan(0, columnOf(first), 1, 5);
        setItem(0, columnOf(first), heading(AnswerNames::homeKeys(major)));
        setSpan(rowOf(first), 0, 5, 1);
        setItem(rowOf(first), 0, heading(AnswerNames::homeKeys(major)));
        for (int button = first; button < first + 5; ++button) {
            setItem(1, columnOf(button), heading(AnswerNames::degree(button)));
            setItem(rowOf(button), 1, heading(AnswerNames::degree(button)));
        }
    }
    setSpan(0, columnOf(11), headings, 1);
    setItem(0, columnOf(11), heading(QStringLiteral("abandon")));
    setConfusion({});
    // As wide and high as the cells: the table's own resizing would make room for the hidden
    // headers' long names too.
    for (int column = 0; column < columnCount(); ++column)
        setColumnWidth(column, sizeHintForColumn(column));
    for (int row = 0; row < rowCount(); ++row)
        setRowHeight(row, sizeHintForRow(row));
    // Spanning headings do not widen their columns: the first one is made wide enough for its
    // headings, which are written across.
    setColumnWidth(0, fontMetrics().horizontalAdvance(AnswerNames::homeKeys(false)) + 16);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

void ConfusionTable::setConfusion(const Confusion& confusion) {
    for (int expected = 1; expected <= Drill::answerCount; ++expected) {
        for (int given = 1; given <= 11; ++given) {
            const qint64 count = confusion[expected - 1][given - 1];
            auto* cell = new QTableWidgetItem(count > 0 ? QString::number(count) : QString());
            cell->setTextAlignment(Qt::AlignCenter);
            cell->setFlags(Qt::ItemIsEnabled);
            if (given == expected)
                cell->setBackground(rightColour);
            else if (count > 0)
                cell->setBackground(wrongColour);
            setItem(rowOf(expected), columnOf(given), cell);
        }
    }
    setAccessibleDescription(inWords(confusion));
}
