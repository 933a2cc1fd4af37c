#pragma once

#include <QString>
#include <QTemporaryDir>

// Certificates made by openssl for a test: an authority of the test's own, a server
// certificate it signed for "localhost", and another authority that signed nothing of it.
class TestCertificates {
public:
    TestCertificates();

    // Why they could not be made (no openssl), or empty.
    const QString& problem() const { return problem_; }

    QString authority() const { return folder_.filePath(QStringLiteral("ca.crt")); }
    QString otherAuthority() const { return folder_.filePath(QStringLiteral("other-ca.crt")); }
    QString serverCertificate() const { return folder_.filePath(QStringLiteral("server.crt")); }
    QString serverKey() const { return folder_.filePath(QStringLiteral("server.key")); }

private:
    bool openssl(const QStringList& arguments);

    QTemporaryDir folder_;
    QString problem_;
};
