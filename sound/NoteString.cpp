/*
 * Converts between note strings and whole numbers: token() cuts out and checks one pair of
 * characters, notes() calls it for each pair, and text() joins numbers without checking their
 * width.
 */
#include "sound/NoteString.h"

#include "host/Error.h"

namespace NoteString {

int tokenCount(const QString& notes) { return static_cast<int>(notes.size() / 2); }

int token(const QString& notes, int k) {
    const QString text = notes.mid(2 * qsizetype{k}, 2);
    // The standard text-to-integer reading: leading blanks, an optional sign, then digits only.
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    const bool negative = i < text.size() && text[i] == u'-';
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    int value = 0;
    const qsizetype firstDigit = i;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + (text[i].unicode() - u'0');
    // A pair without digits or with a character left over throws: " 5" gives 5, but "5 " and " -"
    // fail. So does a k past the end, whose text is empty.
    if (i == firstDigit || i != text.size())
        throw Error(QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(text));
    return negative ? -value : value;
}

std::vector<int> notes(const QString& notes) {
    std::vector<int> values;
    const int count = tokenCount(notes);
    values.reserve(count);
    for (int k = 0; k < count; ++k)
        values.push_back(token(notes, k));
    return values;
}

QString text(const std::vector<int>& notes) {
    QString text;
    for (const int note : notes)
        text += QString::number(note);
    return text;
}

} // namespace NoteString
