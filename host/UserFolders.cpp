#include "host/UserFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// An absolute folder other than the root, also once its links are followed.
bool usable(const QString& folder) {
    if (!QDir::isAbsolutePath(folder) || QDir::cleanPath(folder) == u"/")
        return false;
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real != u"/";
}

} // namespace

namespace UserFolders {

QString home() {
    const QString named = qEnvironmentVariable("HOME");
    return usable(named) ? QDir::cleanPath(named) : QString();
}

QString documents() {
    if (home().isEmpty())
        return {};
    const QString folder = documentsAsNamed();
    return usable(folder) ? folder : QString();
}

QString documentsAsNamed() {
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

namespace {

// The XDG rule: the variable when it names a usable folder, else that folder of the home.
QString xdgFolder(const char* variable, const QString& inHome) {
    const QString named = qEnvironmentVariable(variable);
    if (usable(named))
        return QDir::cleanPath(named);
    const QString folder = home();
    return folder.isEmpty() ? QString() : folder + inHome;
}

} // namespace

QString state() {
    // The toolkit of this system knows no state location yet.
    return xdgFolder("XDG_STATE_HOME", QStringLiteral("/.local/state"));
}

QString data() {
    // Not the toolkit's data location: it falls back to the root or the current folder when
    // HOME is unusable.
    return xdgFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

} // namespace UserFolders
