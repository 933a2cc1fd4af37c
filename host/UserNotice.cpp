#include "host/UserNotice.h"

#include <cstdio>

void tellUser(const QString& line) {
    // One write, so that lines of several threads never interleave.
    const QByteArray text = (QStringLiteral("orbelune : ") + line + u'\n').toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fflush(stderr);
}
