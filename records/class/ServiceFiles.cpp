/*
 * Looks up a connection service by name in INI-like text: service() works out the user's path,
 * then the system's, and serviceIn() scans one file for the bracketed section and collects its
 * keyword=value lines. An unreadable file and an absent section both come back as none, which
 * sends the search on to the second path.
 */
#include "records/class/ServiceFiles.h"

#include <QFile>
#include <QStringList>

namespace {

std::optional<QMap<QString, QString>> serviceIn(const QString& path, const QString& name) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QMap<QString, QString>> settings;
    const QString section = u'[' + name + u']';
    for (const QString& raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (settings)
                break; // the service's section has ended
            // A section with no settings still gives an engaged, empty map, so service() stops at
            // the user's file for it.
            if (line == section)
                settings.emplace();
            continue;
        }
        // The first '=' splits the line, so a value may hold others: "options=-c a=b" gives
        // "options" and "-c a=b".
        const qsizetype equals = line.indexOf(u'=');
        if (settings && equals > 0)
            settings->insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return settings;
}

} // namespace

namespace ServiceFiles {

std::optional<QMap<QString, QString>> service(const QString& name) {
    const QString user = qEnvironmentVariableIsSet("PGSERVICEFILE")
                             ? qEnvironmentVariable("PGSERVICEFILE")
                             : qEnvironmentVariable("HOME") + QStringLiteral("/.pg_service.conf");
    if (auto settings = serviceIn(user, name))
        return settings;
    const QString system =
        (qEnvironmentVariableIsSet("PGSYSCONFDIR") ? qEnvironmentVariable("PGSYSCONFDIR")
                                                   : QStringLiteral(ORBELUNE_PG_SYSCONFDIR)) +
        QStringLiteral("/pg_service.conf");
    return serviceIn(system, name);
}

} // namespace ServiceFiles
