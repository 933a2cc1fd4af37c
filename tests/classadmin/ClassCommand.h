#pragma once

// orbelune-classe run as the school's administrator runs it, against the test's own PostgreSQL
// server: the fixture the command's tests share.
#include "records/class/ClassConnection.h"
#include "tests/support/PostgresServer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

struct CommandRun {
    int status = -1;
    QStringList out;
    QStringList err;
};

struct ClassCommand : ::testing::Test {
    void SetUp() override {
        if (!PostgresServer::unavailable().isEmpty())
            GTEST_SKIP() << PostgresServer::unavailable().toStdString();
        ASSERT_EQ(server.startEmpty(), QString());
        // The school's administrator makes roles, and is no superuser.
        ASSERT_EQ(server.superuser({"CREATE ROLE admin LOGIN CREATEROLE PASSWORD 'admin-secret'",
                                    "GRANT CREATE ON DATABASE orbelune TO admin"}),
                  QString());
        // The administrator's service, as a school's lab image would install it.
        QFile file(folder.filePath(QStringLiteral("pg_service.conf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[orbelune]\nhost=" + server.socketFolder().toUtf8() +
                   "\ndbname=orbelune\nuser=admin\npassword=admin-secret\n");
    }

    // The command as a shell runs it: arguments may hold any bytes.
    CommandRun runBytes(const QByteArrayList& arguments) {
        QByteArray script = "exec \"$0\"";
        for (int i = 0; i < arguments.size(); ++i) {
            // Each argument written as octal escapes for printf, so that no byte is lost.
            QByteArray octal;
            for (const char byte : arguments.at(i))
                octal += '\\' + QByteArray::number(static_cast<unsigned char>(byte), 8);
            script += " \"$(printf '" + octal + "')\"";
        }
        return run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(script),
                                               QStringLiteral(ORBELUNE_CLASSE)});
    }

    CommandRun run(const QStringList& arguments) {
        return run(QStringLiteral(ORBELUNE_CLASSE), arguments);
    }

    CommandRun run(const QString& program, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGSERVICEFILE"),
                           folder.filePath(QStringLiteral("pg_service.conf")));
        environment.insert(QStringLiteral("PGSYSCONFDIR"), folder.path());
        environment.insert(QStringLiteral("HOME"), folder.path());
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        CommandRun result;
        if (!process.waitForFinished(60000))
            return result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out =
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        result.err =
            QString::fromUtf8(process.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        return result;
    }

    QString admin(const char* sql) {
        ClassConnection connection(server.connection());
        return connection.value(sql);
    }

    QTemporaryDir folder;
    PostgresServer& server = PostgresServer::shared();
};
