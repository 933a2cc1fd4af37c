/*
 * Writes a double as decimal text and shortens it by characters. cut chains the two steps, so a
 * minus sign and the separator count towards the limit: -1.25 cut to 4 reads -1.2.
 */
#include "host/NumberText.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace NumberText {

QString general(double value, const QString& decimalSeparator) {
    if (value == 0)
        return QStringLiteral("0");
    // Scientific with 14 decimals gives the 15 significant digits, correctly rounded, without
    // depending on the C library's locale.
    char buffer[64];
    // The value must be finite, since the steps below look for the exponent's e.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::abs(value),
                                      std::chars_format::scientific, 14);
    const std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    // Leaves out the point: 0.05 comes as 5.00000000000000e-02, giving digits that trim to 5 and
    // an exponent of -1.
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    const int exponent = std::stoi(text.substr(e + 1)) + 1; // |value| = 0.d1d2… × 10^exponent
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    QString out = value < 0 ? QStringLiteral("-") : QString();
    const QString d = QString::fromLatin1(digits);
    // 0.0001 has exponent -3 and stays plain; 0.00001 has -4 and becomes 1E-5.
    if (exponent >= -3 && exponent <= 15) {
        if (exponent >= 1) {
            out += d.left(exponent);
            // Puts back trimmed zeros: 1200 has digits 12 and exponent 4, so two are added.
            if (d.size() < exponent)
                out += QString(exponent - d.size(), u'0');
            else if (d.size() > exponent)
                out += decimalSeparator + d.mid(exponent);
        } else {
            out += u'0' + decimalSeparator + QString(-exponent, u'0') + d;
        }
    } else {
        out += d.left(1);
        if (d.size() > 1)
            out += decimalSeparator + d.mid(1);
        out += u'E' + QString::number(exponent - 1);
    }
    return out;
}

QString firstCharacters(const QString& text, int n) {
    qsizetype units = 0;
    // A surrogate pair counts as one character but takes two units.
    for (int kept = 0; kept < n && units < text.size(); ++kept)
        units += (text[units].isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return text.left(units);
}

QString cut(double value, int n, const QString& decimalSeparator) {
    return firstCharacters(general(value, decimalSeparator), n);
}

} // namespace NumberText
