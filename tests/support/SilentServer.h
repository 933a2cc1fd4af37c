#pragma once

#include "host/Descriptor.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>

// Where a PostgreSQL server's socket would be (or another server's, by its socket's name), a
// socket that takes connections and never answers them: a server that hangs. libpq's "host" is
// its folder.
class SilentServer {
public:
    explicit SilentServer(const QString& name = QStringLiteral(".s.PGSQL.5432")) : name_(name) {
        const QByteArray path = socket().toUtf8();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            ::listen(socket_.get(), 64);
    }

    QString folder() const { return folder_.path(); }
    QString socket() const { return folder_.filePath(name_); }
    QByteArray connection() const {
        return "host='" + folder_.path().toUtf8() + "' dbname=orbelune user=alice";
    }

private:
    QString name_;
    QTemporaryDir folder_;
    Descriptor socket_{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
};
