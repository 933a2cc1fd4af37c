#include "app/LibraryEnvironment.h"

#include "host/UserFolders.h"

#include <QFileInfo>

namespace {

bool unset(const char* variable) { return qEnvironmentVariableIsEmpty(variable); }

} // namespace

namespace LibraryEnvironment {

void keepOutOfAnUnusableHome() {
    if (!UserFolders::home().isEmpty())
        return;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With a runtime folder libpulse keeps to it, and makes nothing in the home.
    if (unset("PULSE_SERVER") && unset("PULSE_RUNTIME_PATH") && runtime.isEmpty())
        qputenv("PULSE_SERVER", "unix:/var/run/pulse/native");
    // libdbus finds a bus in the runtime folder by itself; only where there is none does it
    // launch one.
    if (unset("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo(runtime + QStringLiteral("/bus")).exists()))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
}

} // namespace LibraryEnvironment
