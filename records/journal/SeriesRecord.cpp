#include "records/journal/SeriesRecord.h"

#include <QHash>
#include <QList>

#include <charconv>
#include <cmath>
#include <utility>

namespace {

const QByteArray format = "orbelune-series 1";

// The shortest text that reads back as the very same double.
QByteArray exact(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return QByteArray(buffer, end - buffer);
}

std::optional<double> real(const QByteArray& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.constBegin(), text.constEnd(), value);
    if (error != std::errc() || end != text.constEnd() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> whole(const QByteArray& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.constBegin(), text.constEnd(), value);
    if (error != std::errc() || end != text.constEnd() || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

QByteArray SeriesRecord::text() const {
    const SeriesFigures& f = figures;
    QByteArray out = format + '\n';
    out += "mode=" + QByteArray::number(f.mode) + '\n';
    out += "questions=" + QByteArray::number(f.questions) + '\n';
    out += "justes=" + QByteArray::number(f.justes) + '\n';
    out += "fausses=" + QByteArray::number(f.fausses) + '\n';
    out += "abandons=" + QByteArray::number(f.abandons) + '\n';
    out += "reflexion=" + exact(f.reflexion) + '\n';
    out += "notesur20=" + exact(f.notesur20) + '\n';
    out += "changement=" + lastChange.date().toString(Qt::ISODate).toLatin1() + 'T' +
           lastChange.time().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    if (!pendingLine.isEmpty())
        out += "ligne=" + pendingLine.toUtf8() + '\n';
    return out;
}

std::optional<SeriesRecord> SeriesRecord::read(const QByteArray& text) {
    if (!text.endsWith('\n'))
        return std::nullopt; // cut short
    QList<QByteArray> lines = text.chopped(1).split('\n');
    if (lines.takeFirst() != format)
        return std::nullopt;
    QHash<QByteArray, QByteArray> values;
    for (const QByteArray& line : lines) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || values.contains(line.left(equals)))
            return std::nullopt;
        values.insert(line.left(equals), line.mid(equals + 1));
    }

    SeriesRecord record;
    SeriesFigures& f = record.figures;
    const std::pair<const char*, int*> counters[] = {{"mode", &f.mode},
                                                     {"questions", &f.questions},
                                                     {"justes", &f.justes},
                                                     {"fausses", &f.fausses},
                                                     {"abandons", &f.abandons}};
    for (const auto& [name, field] : counters) {
        const std::optional<int> value = whole(values.take(name));
        if (!value)
            return std::nullopt;
        *field = *value;
    }
    const std::pair<const char*, double*> reals[] = {{"reflexion", &f.reflexion},
                                                     {"notesur20", &f.notesur20}};
    for (const auto& [name, field] : reals) {
        const std::optional<double> value = real(values.take(name));
        if (!value)
            return std::nullopt;
        *field = *value;
    }
    const QList<QByteArray> moment = values.take("changement").split('T');
    const QDate date = QDate::fromString(QString::fromLatin1(moment.value(0)), Qt::ISODate);
    const QTime time = QTime::fromString(QString::fromLatin1(moment.value(1)), Qt::ISODateWithMs);
    if (moment.size() != 2 || !date.isValid() || !time.isValid())
        return std::nullopt;
    record.lastChange = QDateTime(date, time);
    record.pendingLine = QString::fromUtf8(values.take("ligne"));
    // A journal is kept from the first question on, in one of the two modes.
    if (!values.isEmpty() || f.questions < 1 || (f.mode != 1 && f.mode != 2))
        return std::nullopt;
    return record;
}
