#pragma once

#include <QString>

// The user's own folders, read from the environment at each call. Without a usable home (HOME
// unset, empty, relative or the root of the file system) there is no place of the user's where
// the program may create anything: every folder below is then empty, and so is one that
// resolves to the root. Creating the results folder at the root of the file system, as root
// would be allowed to, must never happen.
namespace UserFolders {

// The home folder named by HOME, cleaned; empty when it is not usable.
QString home();
// The XDG documents folder (user-dirs.dirs, or Documents in the home folder), cleaned; empty
// without a usable home, or when it is relative or resolves to the root.
QString documents();
// Where the documents folder would be, usable or not, as the toolkit names it, cleaned: what a
// refused save names.
QString documentsAsNamed();
// The XDG state folder: XDG_STATE_HOME when it is an absolute path, else .local/state in the
// home folder; empty when neither is usable.
QString state();
// The XDG data folder: XDG_DATA_HOME when it is usable, else .local/share in the home folder;
// empty when neither is usable.
QString data();

} // namespace UserFolders
