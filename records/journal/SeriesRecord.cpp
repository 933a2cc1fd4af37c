#include "records/journal/SeriesRecord.h"

#include "records/log/ResultsLogFormat.h"

#include <QHash>
#include <QList>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// read() wants this first line byte for byte. If it changes, the journals already on disk no
// longer read, and recovery removes those without logging them.
const QByteArray format = "orbelune-series 1";

// The shortest text that reads back as the very same double.
QByteArray exact(double value) {
    // The longest shortest form of a double takes 24 characters, so 32 are enough. to_chars adds
    // no ending null, hence the length taken from its end pointer.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return QByteArray(buffer, end - buffer);
}

std::optional<double> real(const QByteArray& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.constBegin(), text.constEnd(), value);
    // from_chars stops at the first character it cannot use and also reads "inf" and "nan": the
    // end check refuses "1.5x", the finite check those two.
    if (error != std::errc() || end != text.constEnd() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> whole(const QByteArray& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.constBegin(), text.constEnd(), value);
    // A minus sign is read, so negatives are refused here; a number too large for an int comes
    // back as an error. Empty text is an error too, which is how callers find a missing line,
    // since take() gives them an empty value for it.
    if (error != std::errc() || end != text.constEnd() || value < 0)
        return std::nullopt;
    return value;
}

// "2024-12-14T09:05:07.123 +3600": the moment to the millisecond and its offset from UTC in
// seconds, which a date and time alone would lose.
QByteArray moment(const QDateTime& at) {
    return at.date().toString(Qt::ISODate).toLatin1() + 'T' +
           at.time().toString(Qt::ISODateWithMs).toLatin1() + ' ' +
           QByteArray::number(at.offsetFromUtc());
}

std::optional<QDateTime> momentOf(const QByteArray& text) {
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    const QList<QByteArray> dateTime = parts[0].split('T');
    // value() gives an empty text when there is no such part, so a text without 'T' gets as far as
    // the size check below, where it is refused.
    const QDate date = QDate::fromString(QString::fromLatin1(dateTime.value(0)), Qt::ISODate);
    const QTime time = QTime::fromString(QString::fromLatin1(dateTime.value(1)), Qt::ISODateWithMs);
    bool number = false;
    const int offset = parts[1].toInt(&number);
    // An offset of 64800 seconds either way still passes, 64801 does not.
    if (dateTime.size() != 2 || !date.isValid() || !time.isValid() || !number ||
        std::abs(offset) > 18 * 3600)
        return std::nullopt;
    return QDateTime(date, time, QTimeZone(offset));
}

QByteArray buttonsText(const QList<int>& buttons) {
    QByteArray text;
    for (const int button : buttons)
        text += (text.isEmpty() ? "" : ",") + QByteArray::number(button);
    return text;
}

std::optional<QList<int>> buttonsOf(const QByteArray& text) {
    QList<int> buttons;
    // Splitting an empty text would give one empty item, which whole() refuses; no buttons has to
    // be answered before that.
    if (text.isEmpty())
        return buttons;
    for (const QByteArray& item : text.split(',')) {
        const std::optional<int> button = whole(item);
        // One bad button refuses the whole list: "3,11" gives none, not the 3 alone.
        if (!button || *button < 1 || *button > 10)
            return std::nullopt;
        buttons.append(*button);
    }
    return buttons;
}

// The open question's fields, read from `values` and taken out of it; none when it has no
// open question. False when one is there but not whole.
bool takeOpenQuestion(QHash<QByteArray, QByteArray>& values, std::optional<OpenQuestion>& open) {
    // Without this line the other "ouverte." names are not taken: any that are there stay in the
    // hash and make read() refuse the text.
    if (!values.contains("ouverte"))
        return true;
    OpenQuestion question;
    const std::optional<QDateTime> asked = momentOf(values.take("ouverte"));
    const std::pair<const char*, int*> numbers[] = {{"ouverte.mode", &question.mode},
                                                    {"ouverte.tonique", &question.tonic},
                                                    {"ouverte.reponse", &question.expected}};
    for (const auto& [name, field] : numbers) {
        const std::optional<int> value = whole(values.take(name));
        if (!value)
            return false;
        *field = *value;
    }
    const QByteArray major = values.take("ouverte.majeur");
    // No wrong answer is an empty value, not a missing line.
    if (!values.contains("ouverte.fausses"))
        return false;
    const std::optional<QList<int>> wrong = buttonsOf(values.take("ouverte.fausses"));
    if (!asked || (major != "0" && major != "1") || !wrong || question.expected < 1 ||
        question.expected > 10)
        return false;
    question.askedAt = *asked;
    question.major = major == "1";
    question.wrongAnswers = *wrong;
    // Set only once every field has passed, so a false return leaves the caller's question as it
    // was.
    open = question;
    return true;
}

} // namespace

QByteArray SeriesRecord::text() const {
    const SeriesFigures& f = figures;
    QByteArray out = format + '\n';
    out += "mode=" + QByteArray::number(f.mode) + '\n';
    // Only a drill of another name than its mode's: the exercise as it always was keeps the
    // journal that former versions read.
    if (!f.drill.isEmpty() && f.drill != ResultsLogFormat::modeName(f.mode))
        out += "exercice=" + f.drill.toUtf8() + '\n';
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
    if (seriesStart.isValid())
        out += "debut=" + moment(seriesStart) + '\n';
    if (!seriesId.isNull())
        out += "serie=" + seriesId.toByteArray(QUuid::WithoutBraces) + '\n';
    if (open) {
        out += "ouverte=" + moment(open->askedAt) + '\n';
        out += "ouverte.mode=" + QByteArray::number(open->mode) + '\n';
        out += "ouverte.tonique=" + QByteArray::number(open->tonic) + '\n';
        out += "ouverte.majeur=" + QByteArray(open->major ? "1" : "0") + '\n';
        out += "ouverte.reponse=" + QByteArray::number(open->expected) + '\n';
        out += "ouverte.fausses=" + buttonsText(open->wrongAnswers) + '\n';
    }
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
    // A journal that names no drill is of the exercise as it always was: the mode names it.
    f.drill = QString::fromUtf8(values.take("exercice"));
    // The line and the drill's name go into the results log as they are: a CR in either would
    // make two lines there.
    if (record.pendingLine.contains(u'\r') || f.drill.contains(u'\r'))
        return std::nullopt;
    // The journals of former versions have neither the start, nor the open question, nor the
    // series' UUID.
    if (values.contains("debut")) {
        const std::optional<QDateTime> start = momentOf(values.take("debut"));
        if (!start)
            return std::nullopt;
        record.seriesStart = *start;
    }
    if (values.contains("serie")) {
        record.seriesId = QUuid::fromString(QLatin1String(values.take("serie")));
        if (record.seriesId.isNull())
            return std::nullopt;
    }
    if (!takeOpenQuestion(values, record.open))
        return std::nullopt;
    // A journal is kept from the first question on, in one of the two modes; its reflection
    // is never negative and its grade is out of 20, or 21 for none: the line made of them must
    // read back from the results log.
    if (!values.isEmpty() || f.questions < 1 || (f.mode != 1 && f.mode != 2) || f.reflexion < 0 ||
        !((f.notesur20 >= 0 && f.notesur20 <= 20) || f.notesur20 == 21))
        return std::nullopt;
    return record;
}
