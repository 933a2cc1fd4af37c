/*
 * Runs the openssl command in a temporary folder to make two self-signed authorities and a server
 * certificate signed by the first. The constructor does all the work in order, since the signing
 * needs the files of the earlier steps. The first step that fails leaves its reason in problem_
 * and ends the construction, so a test looks at problem() before it uses the paths.
 */
#include "tests/support/TestCertificates.h"

#include <QFile>
#include <QProcess>

TestCertificates::TestCertificates() {
    // Shared by the three key-making calls; -nodes leaves the keys without a passphrase, so that
    // nothing stops to ask for one.
    const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"),
                          QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile names(folder_.filePath(QStringLiteral("server.ext")));
    if (!names.open(QIODevice::WriteOnly) || names.write("subjectAltName=DNS:localhost\n") < 0) {
        problem_ = QStringLiteral("cannot write the certificate's names");
        return;
    }
    // Closing flushes the text to disk, where openssl reads it when it signs.
    names.close();
    for (const char* authority : {"ca", "other-ca"})
        if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key +
                     QStringList{QStringLiteral("-keyout"), QStringLiteral("%1.key").arg(authority),
                                 QStringLiteral("-out"), QStringLiteral("%1.crt").arg(authority),
                                 QStringLiteral("-subj"),
                                 QStringLiteral("/CN=Orbelune test %1").arg(authority),
                                 QStringLiteral("-days"), QStringLiteral("2")}))
            return;
    if (!openssl(QStringList{QStringLiteral("req")} + key +
                 QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                             QStringLiteral("-out"), QStringLiteral("server.csr"),
                             QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}) ||
        !openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                  QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                  QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                  QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                  QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                  QStringLiteral("-extfile"), QStringLiteral("server.ext")}))
        return;
}

bool TestCertificates::openssl(const QStringList& arguments) {
    QProcess process;
    // The bare file names in the arguments, such as ca.key, resolve inside the temporary folder.
    process.setWorkingDirectory(folder_.path());
    // openssl explains its errors on standard error; merged, they reach the readAll() that fills
    // problem_.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished is also false when the program could not be started, so a missing openssl
    // ends here too.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        problem_ = QStringLiteral("openssl %1 failed (Debian package openssl): %2")
                       .arg(arguments.first(), QString::fromUtf8(process.readAll()));
        return false;
    }
    return true;
}
