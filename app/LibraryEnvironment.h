#pragma once

// The environment of the libraries under the program, set before any of them starts. Without a
// usable home (HOME unset, empty, relative or the root of the file system) the program itself
// creates nothing, but two of its libraries would, in whatever HOME names, the root included
// when root runs it:
//  - libpulse, without a runtime folder (XDG_RUNTIME_DIR), makes .config/pulse/ with a link to
//    a new folder in /tmp, where it then looks for the desktop's audio server;
//  - libdbus, without a session bus (DBUS_SESSION_BUS_ADDRESS, or the runtime folder's "bus"),
//    has dbus-launch start a bus for the X display, which writes .dbus/session-bus/.
// Neither can find anything there that a program without a home could use: no audio server of
// a user keeps its socket under a home that is not one, and a bus started that way outlives the
// program. So libpulse is sent to the system's own server (its well-known socket, the one place
// a server without that folder could be), and libdbus to no bus at all: no desktop
// notification and no screen reader then, as in a session without a bus. Variables the user
// set are left as they are, and so is everything when the home is usable.
namespace LibraryEnvironment {

// Must run before any other thread starts: the environment is not safe to change beside a
// thread that reads it.
void keepOutOfAnUnusableHome();

} // namespace LibraryEnvironment
