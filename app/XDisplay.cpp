/*
 * Works out from the environment whether Qt would use X, and if so tries a connection to the
 * display and closes it again.
 */
#include "app/XDisplay.h"

#include <xcb/xcb.h>

QString unansweringXDisplay() {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // A prefix, since options may follow the name, as in "xcb:...".
    if (!platform.isEmpty() && !platform.startsWith(QStringLiteral("xcb")))
        return {};
    if (platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty())
        return {};
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    // xcb_connect gives an object even on failure, and it must be released too.
    xcb_disconnect(connection);
    return answers ? QString() : QString::fromLocal8Bit(name);
}
