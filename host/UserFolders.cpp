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

QString state() {
    // The toolkit of this system knows no state location yet: the XDG rule is followed here.
    const QString named = qEnvironmentVariable("XDG_STATE_HOME");
    if (usable(named))
        return QDir::cleanPath(named);
    const QString folder = home();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/.local/state");
}

} // namespace UserFolders
