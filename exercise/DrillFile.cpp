/*
 * Reads a drill from a JSON text and writes one back as JSON. Bytes are decoded as UTF-8, parsed,
 * checked for version and field names, then turned field by field into a Drill whose defaults
 * stand for the optional fields left out. The helpers report the first thing wrong by throwing a
 * Fault, which knows nothing of the file; read() catches it and throws an Error that names the
 * file. load() takes the bytes from disk through loadText() and hands them to read(), so a text
 * from elsewhere passes the same checks.
 */
#include "exercise/DrillFile.h"

#include "host/Error.h"
#include "records/RowLimits.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace {

// Both sides use this number: write() puts it in the text, and drillOf() refuses a text that
// carries another.
constexpr int formatVersion = 1;
// A drill is a few hundred bytes; a larger file is no drill, and is not read into memory whole.
constexpr qint64 largestFile = qint64{64} * 1024;

// Every field that write() produces must stand in this list, or drillOf() would refuse the text as
// having an unknown field.
const QStringList drillFields = {
    QStringLiteral("version"),  QStringLiteral("nom"),        QStringLiteral("description"),
    QStringLiteral("reponses"), QStringLiteral("toniques"),   QStringLiteral("accords"),
    QStringLiteral("durees"),   QStringLiteral("instrument"), QStringLiteral("questions"),
    QStringLiteral("ordre"),    QStringLiteral("contraste"),
};
const QStringList answerFields = {QStringLiteral("ton"), QStringLiteral("degre")};

// What is wrong, before the file's name is put in front of it.
struct Fault {
    QString what;
};

QString quoted(const QString& text) { return QStringLiteral("« %1 »").arg(text); }

// A whole number within [low, high], or a fault that says `expected`.
int integer(const QJsonValue& value, int low, int high, const QString& expected) {
    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined. For a degree within 2 to 7, 5 and 5.0 pass, 5.5 differs from its floor and 8 is
    // above the limit. A missing field arrives as an undefined value and fails isDouble(), so
    // callers need no separate test for it.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || number != std::floor(number) || number < low || number > high)
        throw Fault{expected};
    return static_cast<int>(number);
}

void onlyKnownFields(const QJsonObject& object, const QStringList& known, const QString& where) {
    // A misspelt optional field would otherwise go unnoticed and leave its default in force. The
    // check stops at the first unknown name; `where` is empty for the drill itself and names the
    // entry for an answer.
    for (const QString& key : object.keys())
        if (!known.contains(key))
            throw Fault{where + QStringLiteral("champ inconnu ") + quoted(key)};
}

QJsonValue required(const QJsonObject& object, const QString& field) {
    // Only presence is tested here: a field set to null counts as present, and the type check of
    // the caller refuses it.
    if (!object.contains(field))
        throw Fault{QStringLiteral("champ %1 manquant").arg(quoted(field))};
    return object.value(field);
}

QString text(const QJsonValue& value, const QString& field) {
    // Text made only of spaces counts as empty, and what is returned has lost its outer spaces, so
    // later checks on length and characters see the trimmed form.
    if (!value.isString() || value.toString().trimmed().isEmpty())
        throw Fault{QStringLiteral("%1 doit être un texte non vide").arg(quoted(field))};
    return value.toString().trimmed();
}

QJsonArray nonEmptyList(const QJsonValue& value, const QString& field) {
    if (!value.isArray())
        throw Fault{QStringLiteral("%1 doit être une liste").arg(quoted(field))};
    if (value.toArray().isEmpty())
        throw Fault{QStringLiteral("%1 est vide").arg(quoted(field))};
    return value.toArray();
}

// Builds the answers in two steps: each entry gives a home mode and a degree, and
// Drill::playable() supplies the rest of the answer, its number included. The file therefore never
// states a number, and an entry cannot contradict the shared list.
std::vector<DrillAnswer> answersOf(const QJsonArray& list) {
    std::vector<DrillAnswer> answers;
    QSet<int> numbers;
    for (qsizetype k = 0; k < list.size(); ++k) {
        // The message counts entries from 1, while k starts at 0.
        const QString where = QStringLiteral("réponse %1 : ").arg(k + 1);
        if (!list[k].isObject())
            throw Fault{where + QStringLiteral("un objet { \"ton\", \"degre\" } est attendu")};
        const QJsonObject answer = list[k].toObject();
        onlyKnownFields(answer, answerFields, where);
        // A missing or non-text "ton" becomes an empty string here and is refused by the
        // comparison below.
        const QString mode = answer.value(QStringLiteral("ton")).toString();
        if (mode != u"majeur" && mode != u"mineur")
            throw Fault{where + QStringLiteral("%1 doit valoir %2 ou %3")
                                    .arg(quoted(QStringLiteral("ton")),
                                         quoted(QStringLiteral("majeur")),
                                         quoted(QStringLiteral("mineur")))};
        const int degree = integer(answer.value(QStringLiteral("degre")), 2, 7,
                                   where + QStringLiteral("%1 doit être un degré de 2 à 7")
                                               .arg(quoted(QStringLiteral("degre"))));
        // The range 2 to 7 covers both modes together, but each mode lacks one of these degrees:
        // "majeur" with 7 and "mineur" with 2 pass the range check and are refused here.
        const std::optional<DrillAnswer> playable = Drill::playable(mode == u"majeur", degree);
        if (!playable)
            throw Fault{where + QStringLiteral("le degré %1 d'un ton %2 n'a pas de cadence")
                                    .arg(romanDegree(degree), mode)};
        // The number identifies the mode and degree pair, so comparing numbers is enough to find a
        // repeated entry.
        if (numbers.contains(playable->number))
            throw Fault{where + QStringLiteral("en double")};
        numbers.insert(playable->number);
        answers.push_back(*playable);
    }
    // Drill keeps its answers in the order of their numbers, whatever the order in the file: minor
    // V then major II gives 8, 1 and is sorted to 1, 8.
    std::sort(answers.begin(), answers.end(),
              [](const DrillAnswer& a, const DrillAnswer& b) { return a.number < b.number; });
    return answers;
}

std::vector<int> tonicsOf(const QJsonArray& list) {
    // front() and back() are the lowest and highest tonic only because allTonics() is in rising
    // order; the limits and the message both follow that list.
    const int low = Drill::allTonics().front(), high = Drill::allTonics().back();
    std::vector<int> tonics;
    for (const QJsonValue value : list) {
        const int tonic = integer(value, low, high,
                                  QStringLiteral("%1 : chaque tonique est une note MIDI de %2 à %3")
                                      .arg(quoted(QStringLiteral("toniques")))
                                      .arg(low)
                                      .arg(high));
        // A repeat is refused and not merged. The search runs through the list built so far, at
        // most fifteen notes.
        if (std::find(tonics.begin(), tonics.end(), tonic) != tonics.end())
            throw Fault{QStringLiteral("tonique %1 en double").arg(tonic)};
        tonics.push_back(tonic);
    }
    // Drill::tonics is kept in rising order, so 50, 43 in the file becomes 43, 50.
    std::sort(tonics.begin(), tonics.end());
    return tonics;
}

ChordTables tablesOf(const QJsonValue& value) {
    // A value that is not text gives an empty string, which matches neither word and ends in the
    // fault below. choiceOf() relies on the same rule.
    const QString name = value.toString();
    if (name == u"fondamentaux")
        return ChordTables::RootPosition;
    if (name == u"renversements")
        return ChordTables::Inversions;
    throw Fault{QStringLiteral("%1 doit valoir %2 ou %3")
                    .arg(quoted(QStringLiteral("accords")), quoted(QStringLiteral("fondamentaux")),
                         quoted(QStringLiteral("renversements")))};
}

QuestionChoice choiceOf(const QJsonValue& value) {
    const QString name = value.toString();
    if (name == u"melange")
        return QuestionChoice::Shuffle;
    if (name == u"cible")
        return QuestionChoice::Targeted;
    // An unknown word is a fault and not a silent return to the shuffled order; only leaving the
    // field out selects the default.
    throw Fault{QStringLiteral("%1 doit valoir %2 ou %3")
                    .arg(quoted(QStringLiteral("ordre")), quoted(QStringLiteral("melange")),
                         quoted(QStringLiteral("cible")))};
}

bool contrastOf(const QJsonValue& value) {
    // toBool() would turn any other type into false, so the number 1 or the text "true" has to be
    // refused before it.
    if (!value.isBool())
        throw Fault{QStringLiteral("%1 doit valoir true ou false")
                        .arg(quoted(QStringLiteral("contraste")))};
    return value.toBool();
}

ChordLengths lengthsOf(const QJsonValue& value) {
    const QString expected =
        QStringLiteral("%1 : trois durées en millisecondes, de 100 à 10000, sont attendues")
            .arg(quoted(QStringLiteral("durees")));
    const QJsonArray list = value.toArray();
    // toArray() gives an empty list for a value of another type; the count must be exactly three,
    // as a drill cannot set one length and leave the others at their defaults.
    if (!value.isArray() || list.size() != 3)
        throw Fault{expected};
    // The order is start, dominant, arrival, the order of the members of ChordLengths and of the
    // list that write() produces. All three share one message, so the fault does not tell which
    // length was wrong.
    return {integer(list[0], 100, 10000, expected), integer(list[1], 100, 10000, expected),
            integer(list[2], 100, 10000, expected)};
}

// Runs the checks in a fixed order and stops at the first fault: encoding, JSON syntax, version,
// field names, then the fields one by one. The drill is returned only when all have passed, so a
// caller never receives one that is half filled.
Drill drillOf(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end of the bytes an error; otherwise the decoder
    // would hold it back and wait for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding takes place when the result is converted to QString, so hasError() has an
    // answer only after this line.
    const QString decoded = utf8(bytes);
    if (utf8.hasError())
        throw Fault{QStringLiteral("le fichier n'est pas un texte UTF-8")};
    QJsonParseError parsing{};
    const QJsonDocument document = QJsonDocument::fromJson(decoded.toUtf8(), &parsing);
    if (parsing.error != QJsonParseError::NoError)
        throw Fault{QStringLiteral("JSON mal formé, au caractère %1").arg(parsing.offset + 1)};
    if (!document.isObject())
        throw Fault{QStringLiteral("un objet JSON { … } est attendu")};
    const QJsonObject object = document.object();
    // The version first: a later version's fields are not this one's unknown fields.
    const QJsonValue version = required(object, QStringLiteral("version"));
    // The comparison is made on the double, so 1.0 is accepted as 1, while 1.5 is refused and
    // shown as it stands. The text "1" is not a number and is reported as "illisible".
    if (!version.isDouble() || version.toDouble() != formatVersion)
        throw Fault{QStringLiteral("version %1 inconnue : ce programme lit la version %2")
                        .arg(version.isDouble() ? QString::number(version.toDouble())
                                                : QStringLiteral("illisible"))
                        .arg(formatVersion)};
    onlyKnownFields(object, drillFields, QString());

    // Starts from the defaults of Drill; each optional field below replaces its default only if
    // the object contains it.
    Drill drill;
    // The outer white space goes before the character test: a line break at the end of the name is
    // dropped, one in the middle is refused.
    drill.name = text(required(object, QStringLiteral("nom")), QStringLiteral("nom"));
    // The name stands in the results log's line, whose fields are parted by commas.
    if (std::any_of(drill.name.begin(), drill.name.end(),
                    [](QChar c) { return c == u',' || c.category() == QChar::Other_Control; }))
        throw Fault{QStringLiteral("%1 ne peut contenir ni virgule ni saut de ligne : il figure "
                                   "dans le journal des résultats")
                        .arg(quoted(QStringLiteral("nom")))};
    if (drill.name.size() > RowLimits::drillNameCharacters)
        throw Fault{QStringLiteral("%1 a plus de %2 caractères")
                        .arg(quoted(QStringLiteral("nom")))
                        .arg(RowLimits::drillNameCharacters)};
    // Present but blank is a fault here, which is why write() leaves an empty description out.
    if (object.contains(QStringLiteral("description")))
        drill.description =
            text(object.value(QStringLiteral("description")), QStringLiteral("description"));
    // The answers are required even though Drill has a default list: a file that means all ten
    // must list them.
    drill.answers = answersOf(
        nonEmptyList(required(object, QStringLiteral("reponses")), QStringLiteral("reponses")));
    if (object.contains(QStringLiteral("toniques")))
        drill.tonics = tonicsOf(
            nonEmptyList(object.value(QStringLiteral("toniques")), QStringLiteral("toniques")));
    if (object.contains(QStringLiteral("accords")))
        drill.tables = tablesOf(object.value(QStringLiteral("accords")));
    if (object.contains(QStringLiteral("durees")))
        drill.lengths = lengthsOf(object.value(QStringLiteral("durees")));
    if (object.contains(QStringLiteral("instrument")))
        drill.program = integer(object.value(QStringLiteral("instrument")), 0, 127,
                                QStringLiteral("%1 : un programme General MIDI de 0 à 127 est "
                                               "attendu")
                                    .arg(quoted(QStringLiteral("instrument"))));
    // An open series is expressed by leaving the field out; 0 and null are both refused.
    if (object.contains(QStringLiteral("questions")))
        drill.seriesLength = integer(object.value(QStringLiteral("questions")), 1, 1000,
                                     QStringLiteral("%1 : de 1 à 1000 questions sont attendues")
                                         .arg(quoted(QStringLiteral("questions"))));
    if (object.contains(QStringLiteral("ordre")))
        drill.choice = choiceOf(object.value(QStringLiteral("ordre")));
    if (object.contains(QStringLiteral("contraste")))
        drill.contrast = contrastOf(object.value(QStringLiteral("contraste")));
    return drill;
}

Error named(const QString& file, const QString& what) {
    // Both texts are put in by one call of arg(), so a sequence such as %2 inside a file name
    // stays as it is and is not taken for a placeholder.
    return Error(QStringLiteral("Exercice « %1 » : %2").arg(file, what));
}

} // namespace

namespace DrillFile {

// Fault is known only inside this source file, so it has to be turned into an Error here; a caller
// could not catch it by its type. `file` serves the message alone and nothing is opened, so it may
// be any label for the bytes.
Drill read(const QByteArray& bytes, const QString& file) {
    try {
        return drillOf(bytes);
    } catch (const Fault& fault) {
        throw named(file, fault.what);
    }
}

QByteArray loadText(const QString& path) {
    // Tested before opening, so that a directory and a missing path each get their own message
    // instead of the general one for an unreadable file.
    if (!QFileInfo(path).isFile())
        throw named(path, QFileInfo::exists(path) ? QStringLiteral("ce n'est pas un fichier")
                                                  : QStringLiteral("fichier introuvable"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw named(path, QStringLiteral("fichier illisible"));
    // One byte more than the limit is asked for, to tell a file that just fits from one that is
    // too large: 65536 bytes are accepted, while 65537 or more yield 65537 and are refused below.
    QByteArray bytes = file.read(largestFile + 1);
    // A failed read can also return few or no bytes, so the error is looked at before the size;
    // otherwise the failure would pass for a short or empty file.
    if (file.error() != QFileDevice::NoError)
        throw named(path, QStringLiteral("fichier illisible"));
    if (bytes.size() > largestFile)
        throw named(path, QStringLiteral("trop grand pour un exercice (plus de 64 Kio)"));
    return bytes;
}

Drill load(const QString& path) { return read(loadText(path), path); }

// Writes the drill in the form that read() takes. It checks no limits itself: a drill with no
// answers, for instance, gives a text that read() refuses. Settings equal to their defaults are
// written too, so the text keeps its meaning if a default changes.
QByteArray write(const Drill& drill) {
    QJsonArray answers;
    // Mode and degree are enough, since reading finds the number and the relation again from that
    // pair.
    for (const DrillAnswer& answer : drill.answers)
        answers.append(
            QJsonObject{{QStringLiteral("ton"),
                         answer.majeur ? QStringLiteral("majeur") : QStringLiteral("mineur")},
                        {QStringLiteral("degre"), answer.degre}});
    QJsonArray tonics;
    for (const int tonic : drill.tonics)
        tonics.append(tonic);
    QJsonObject object{
        {QStringLiteral("version"), formatVersion},
        {QStringLiteral("nom"), drill.name},
        {QStringLiteral("reponses"), answers},
        {QStringLiteral("toniques"), tonics},
        {QStringLiteral("accords"), drill.tables == ChordTables::Inversions
                                        ? QStringLiteral("renversements")
                                        : QStringLiteral("fondamentaux")},
        {QStringLiteral("durees"),
         QJsonArray{drill.lengths.start, drill.lengths.dominant, drill.lengths.arrival}},
        {QStringLiteral("instrument"), drill.program},
        {QStringLiteral("ordre"), drill.choice == QuestionChoice::Targeted
                                      ? QStringLiteral("cible")
                                      : QStringLiteral("melange")},
        {QStringLiteral("contraste"), drill.contrast},
    };
    // Fields that read as nothing when written empty are left out, as a file would.
    if (!drill.description.isEmpty())
        object.insert(QStringLiteral("description"), drill.description);
    // Without a length the field is absent, which reads back as an open series.
    if (drill.seriesLength)
        object.insert(QStringLiteral("questions"), *drill.seriesLength);
    // QJsonObject orders its fields by name and not by insertion, so equal drills give the same
    // bytes, and the two fields added last do not stand last in the text.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace DrillFile
