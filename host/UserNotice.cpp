/*
 * Writes a line to standard error, then passes it to one optional listener, which a mutex guards
 * because threads may replace it meanwhile.
 */
#include "host/UserNotice.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex desktopLock;
std::function<void(const QString&)>& desktop() {
    static std::function<void(const QString&)> listener;
    return listener;
}

} // namespace

void tellDesktopToo(std::function<void(const QString& line)> listener) {
    const std::lock_guard lock(desktopLock);
    desktop() = std::move(listener);
}

void tellUser(const QString& line) {
    // One write, so that lines of several threads never interleave.
    const QByteArray text = (QStringLiteral("orbelune : ") + line + u'\n').toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fflush(stderr);
    std::function<void(const QString&)> listener;
    {
        // Only the copy is made under the lock: a listener that itself calls tellUser or
        // tellDesktopToo would otherwise deadlock.
        const std::lock_guard lock(desktopLock);
        listener = desktop();
    }
    if (listener)
        listener(line);
}
