#include "records/class/LastContact.h"

namespace {

// A contact this old says that the student's program has not reached the server lately.
constexpr qint64 silentContactSeconds = qint64{24} * 3600;

} // namespace

namespace LastContact {

QString text(const std::optional<QDateTime>& last, const QDateTime& now) {
    if (!last)
        return QStringLiteral("jamais");
    QString moment = last->toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    if (last->secsTo(now) > silentContactSeconds)
        return QStringLiteral("pas de contact depuis le %1").arg(moment);
    return moment;
}

} // namespace LastContact
