/*
 * Copies a text byte by byte, looking one byte ahead after a CR so that a CR LF counts as one
 * break.
 */
#include "records/log/LineBreaks.h"

QByteArray mendedLineBreaks(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}
