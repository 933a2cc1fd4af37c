#pragma once

#include "tests/support/EnvironmentVariable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// Everything libpq reads from a user's environment, for the life of the object: a home of its
// own (where ~/.pg_service.conf and ~/.pgpass are looked for), an empty system folder
// (PGSYSCONFDIR), and none of libpq's variables.
struct PostgresClient {
    // Writes a file of the client's, readable by its owner only (libpq ignores a password
    // file that others may read).
    static bool write(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(text);
        file.close();
        return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    QTemporaryDir folder;
    QString home = folder.filePath(QStringLiteral("home"));
    QString systemFolder = folder.filePath(QStringLiteral("etc"));
    EnvironmentVariable homeVariable{"HOME", home.toUtf8()};
    EnvironmentVariable systemVariable{"PGSYSCONFDIR", systemFolder.toUtf8()};
    EnvironmentVariable serviceFile{"PGSERVICEFILE", std::nullopt};
    EnvironmentVariable passwordFile{"PGPASSFILE", std::nullopt};
    EnvironmentVariable service{"PGSERVICE", std::nullopt};
    EnvironmentVariable user{"PGUSER", std::nullopt};
    EnvironmentVariable password{"PGPASSWORD", std::nullopt};
    EnvironmentVariable host{"PGHOST", std::nullopt};
    EnvironmentVariable database{"PGDATABASE", std::nullopt};
};
