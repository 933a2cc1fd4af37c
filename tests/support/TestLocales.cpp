/*
 * Compiles locales on demand into one temporary folder shared by the whole process, and switches
 * LC_ALL for a scope. A locale has to be made before it is used, because make() is what points
 * LOCPATH at the folder.
 */
#include "tests/support/TestLocales.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <cstdlib>

namespace TestLocales {

namespace {
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}
} // namespace

bool make(const QString& name) {
    static QSet<QString> made;
    if (made.contains(name))
        return true;
    // "fr_FR.UTF-8" gives the source fr_FR and the charset UTF-8; a name without a dot gets UTF-8
    // as well.
    const QString base = name.section(u'.', 0, 0);
    const QString charset =
        name.section(u'.', 1).isEmpty() ? QStringLiteral("UTF-8") : name.section(u'.', 1);
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), base, QStringLiteral("-f"),
                                                  charset, QDir(folder().path()).filePath(name)});
    localedef.waitForFinished(60000);
    // localedef exits 1 on mere warnings; the folder tells whether the locale was written.
    if (!QDir(QDir(folder().path()).filePath(name)).exists())
        return false;
    qputenv("LOCPATH", folder().path().toLocal8Bit());
    made.insert(name);
    return true;
}

Use::Use(const QString& name)
    : former_(qgetenv("LC_ALL")), hadFormer_(qEnvironmentVariableIsSet("LC_ALL")) {
    qputenv("LC_ALL", name.toLocal8Bit());
}

Use::~Use() {
    // An unset variable and an empty one both read as empty, so the flag decides between restoring
    // and removing.
    if (hadFormer_)
        qputenv("LC_ALL", former_);
    else
        qunsetenv("LC_ALL");
}

} // namespace TestLocales
