#pragma once

#include <QMap>
#include <QString>

#include <optional>

// libpq's connection services, read from its pg_service.conf files as libpq reads them: the
// user's ($PGSERVICEFILE, else ~/.pg_service.conf), then the system's ($PGSYSCONFDIR, else
// PostgreSQL's configuration folder); a service that the user's file defines is not looked for
// in the system's. Reads at most those two small files. Any thread.
namespace ServiceFiles {

// The settings of the service of that name (keyword to value); none when no file defines it.
std::optional<QMap<QString, QString>> service(const QString& name);

} // namespace ServiceFiles
