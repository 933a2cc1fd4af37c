/*
 * Decides which class and user names are accepted, and finds names that a reader would confuse. A
 * class name is first brought to its composed form and then checked, so callers must go on with
 * the returned string and not with what was typed. A role name is only accepted or refused, never
 * altered. The comparison for look-alikes uses a looser form that is thrown away afterwards; it
 * sees only the list it is handed, so the caller must keep that list current until its own write
 * is done.
 */
#include "classadmin/SchoolNames.h"

#include "host/Error.h"

#include <QRegularExpression>
#include <QStringView>

#include <algorithm>
#include <array>

namespace {

// Code points that take no room on screen although Unicode files them as letters, marks or
// symbols: the Hangul fillers, the Khmer inherent vowels, the combining grapheme joiner, the
// blank Braille pattern, the Mongolian and generic variation selectors.
bool blank(char32_t c) {
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x180B && c <= 0x180F) || c == 0x2800 || c == 0x3164 || c == 0xFFA0 ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || c == 0xFFFC ||
           c == 0xFFFD;
}

bool shows(char32_t c) {
    // The plain space is the only separator let through; a no-break space (U+00A0) falls under
    // Separator_Space below. Where spaces may stand is className's to check.
    if (c == U' ')
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return !blank(c);
    }
}

// Padded to at least four digits: a tab gives U+0009, and longer values keep all their digits.
QString codePoint(char32_t c) {
    return QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
}

// How a reader sees a name: case and the characters' compatibility forms set aside.
QString asRead(const QString& name) {
    // For example, a full-width "５A" and a plain "5a" both become "5a".
    return name.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

} // namespace

namespace SchoolNames {

QString className(const QString& typed) {
    // Comes before the checks so that they judge what will be kept: "e" followed by U+0301 takes
    // three bytes as typed, but two once composed.
    QString name = typed.normalized(QString::NormalizationForm_C);
    const auto refuse = [&](const QString& why) {
        return Error(
            QStringLiteral("« %1 » ne peut pas être un nom de classe : %2").arg(name, why));
    };
    // Goes by whole code points: in UTF-16 a character beyond U+FFFF would appear as two
    // surrogates, which shows() refuses. The message gives the code point, since the character
    // itself could not be seen in it.
    for (const char32_t c : name.toUcs4())
        if (!shows(c))
            throw Error(QStringLiteral("ce nom de classe ne peut pas être gardé : il contient %1, "
                                       "un caractère qui ne se voit pas")
                            .arg(codePoint(c)));
    // The limit is in UTF-8 bytes, not characters: 31 "é" make 62 bytes and pass, 32 make 64 and
    // are refused.
    if (name.isEmpty() || name.toUtf8().size() > 63)
        throw refuse(QStringLiteral("de 1 à 63 octets"));
    if (name.startsWith(u' ') || name.endsWith(u' ') || name.contains(QStringLiteral("  ")))
        throw refuse(QStringLiteral("sans espace au début ni à la fin, ni deux espaces de suite"));
    return name;
}

void checkRoleName(const QString& role) {
    // One letter and up to 62 more characters, all ASCII, keep the name within PostgreSQL's 63
    // bytes for an identifier.
    static const QRegularExpression form(QStringLiteral("^[a-z][a-z0-9_.-]{0,62}$"));
    if (!form.match(role).hasMatch())
        throw Error(QStringLiteral("« %1 » ne peut pas être un nom d'utilisateur : une lettre "
                                   "minuscule sans accent, puis des minuscules, des chiffres, "
                                   "« _ », « . » ou « - », 63 au plus")
                        .arg(role));
    // PostgreSQL's own names, and those pg_hba.conf reads as something else than a user.
    static constexpr std::array reserved{
        "public", "none",     "all",      "current_user", "current_role", "session_user",
        "user",   "sameuser", "samerole", "samegroup",    "replication"};
    if (role.startsWith(QStringLiteral("pg_")) ||
        std::any_of(reserved.begin(), reserved.end(),
                    [&](const char* word) { return role == QLatin1String(word); }))
        throw Error(QStringLiteral("« %1 » ne peut pas être un nom d'utilisateur : PostgreSQL "
                                   "le réserve")
                        .arg(role));
    if (role == QLatin1String("orbelune_eleves") || role == QLatin1String("orbelune_professeurs"))
        throw Error(QStringLiteral("« %1 » est un rôle d'Orbelune : il n'est ni un élève ni un "
                                   "professeur")
                        .arg(role));
}

// An exact match is passed over, so callers must test for equality themselves: "5A" against "5A"
// and "5a" returns "5a".
QString lookalike(const QString& name, const QStringList& existing) {
    const QString read = asRead(name);
    for (const QString& other : existing)
        if (other != name && asRead(other) == read)
            return other;
    return {};
}

} // namespace SchoolNames
