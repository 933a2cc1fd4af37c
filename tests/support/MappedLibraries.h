#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

// Whether the process has mapped a library whose file name begins so ("libpq.so"): what the
// program opens only when first needed must not show here before.
inline bool mapsLibrary(qint64 pid, const QByteArray& name) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.mid(line.lastIndexOf('/') + 1).startsWith(name))
            return true;
    return false;
}

// The same, of this process.
inline bool mapsLibrary(const QByteArray& name) { return mapsLibrary(::getpid(), name); }
