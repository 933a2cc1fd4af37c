/*
 * Turns times, outcomes and button lists into the text the history stores.
 */
#include "records/history/HistoryRecords.h"

#include <cstdlib>

namespace HistoryText {

QString time(const QDateTime& at) {
    // An offset of -12600 seconds gives 210 minutes, written "-03:30"; the sign comes from the
    // offset itself, since the minutes are absolute.
    const int offset = at.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString outcome(Outcome outcome) {
    switch (outcome) {
    case Outcome::Right:
        return QStringLiteral("right");
    case Outcome::Abandoned:
        return QStringLiteral("abandoned");
    case Outcome::Open:
        break;
    }
    return QStringLiteral("open");
}

QString buttons(const QList<int>& buttons) {
    // Not a null string even without a button: that would be stored as NULL.
    QString text = QStringLiteral("");
    // The text is empty only before the first button, so 3 then 7 gives "3,7" with no leading
    // comma.
    for (const int button : buttons)
        text += (text.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(button);
    return text;
}

} // namespace HistoryText
