// The user's folders: none without a usable home, none at the root of the file system.
#include "host/UserFolders.h"
#include "tests/support/EnvironmentVariable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// documents can be empty while documentsAsNamed still holds the path as it was named, as when that
// path leads to the root.
struct Folders {
    QString home, documents, documentsAsNamed, state;
};

Folders foldersNow() {
    return {UserFolders::home(), UserFolders::documents(), UserFolders::documentsAsNamed(),
            UserFolders::state()};
}

} // namespace

// A home or documents folder that is relative or at the root comes back empty. A state folder
// refused for the same reasons gives way to ~/.local/state instead, and one of its own is kept
// even without a home.
TEST(UserFolders, NoneWithoutAUsableHomeOrAtTheRoot) {
    QTemporaryDir temporary;
    const QString home = temporary.path() + QStringLiteral("/maison");
    const QString config = temporary.path() + QStringLiteral("/config");
    QDir().mkpath(home);
    QDir().mkpath(config);
    // Its path looks like any folder of the home; only following the link shows that it is the
    // root.
    QFile::link(QStringLiteral("/"), home + QStringLiteral("/racine"));
    // Keeps the user-dirs.dirs of whoever runs the tests out of the results.
    const EnvironmentVariable configHome("XDG_CONFIG_HOME", config.toUtf8());
    const QByteArray h = home.toUtf8();
    QByteArray up; // from the home folder up to the root, exactly
    // One step up for each slash: /tmp/x/maison has three, so /tmp/x/maison/../../.. is the root.
    for (int level = 0; level < home.count(u'/'); ++level)
        up += "/..";

    const struct Case {
        const char* what;
        // An unset HOME (nullopt) and an empty one are separate cases; without documentsDir no
        // user-dirs.dirs is written.
        std::optional<QByteArray> home, documentsDir, stateHome;
        Folders expected; // "~" stands for the home folder
    } cases[] = {
        {"home unset", std::nullopt, {}, {}, {"", "", "/Documents", ""}},
        {"home empty", "", {}, {}, {"", "", "/Documents", ""}},
        {"home relative", "maison", {}, {}, {"", "", "maison/Documents", ""}},
        {"home at the root", "/", {}, {}, {"", "", "/Documents", ""}},
        {"home at the root, by its parent", h + up, {}, {}, {"", "", "/Documents", ""}},
        {"usable home", h, {}, {}, {"~", "~/Documents", "~/Documents", "~/.local/state"}},
        {"documents at the root", h, "/", {}, {"~", "", "/", "~/.local/state"}},
        {"documents linked to the root",
         h,
         "$HOME/racine",
         {},
         {"~", "", "~/racine", "~/.local/state"}},
        {"documents relative", h, "docs", {}, {"~", "", "docs", "~/.local/state"}},
        {"documents are the home", h, "$HOME/", {}, {"~", "~", "~", "~/.local/state"}},
        {"state of its own", h, {}, h + "/etat", {"~", "~/Documents", "~/Documents", "~/etat"}},
        {"state relative", h, {}, "etat", {"~", "~/Documents", "~/Documents", "~/.local/state"}},
        {"state at the root", h, {}, "/", {"~", "~/Documents", "~/Documents", "~/.local/state"}},
        {"state without a home", std::nullopt, {}, h + "/etat", {"", "", "/Documents", "~/etat"}},
    };
    for (const Case& c : cases) {
        // Otherwise a case without documentsDir would read the file of the case before it.
        QFile::remove(config + QStringLiteral("/user-dirs.dirs"));
        if (c.documentsDir) {
            // Closed at the end of this block, so its text is written out before the folders are
            // read.
            QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write("XDG_DOCUMENTS_DIR=\"" + *c.documentsDir + "\"\n");
        }
        const EnvironmentVariable homeVariable("HOME", c.home);
        const EnvironmentVariable stateVariable("XDG_STATE_HOME", c.stateHome);
        // Takes its folder by value, as replace() changes the string in place; an expected empty
        // folder stays empty.
        const auto expanded = [&](QString folder) { return folder.replace(u'~', home); };
        const Folders now = foldersNow();
        EXPECT_EQ(now.home, expanded(c.expected.home)) << c.what;
        EXPECT_EQ(now.documents, expanded(c.expected.documents)) << c.what;
        EXPECT_EQ(now.documentsAsNamed, expanded(c.expected.documentsAsNamed)) << c.what;
        EXPECT_EQ(now.state, expanded(c.expected.state)) << c.what;
    }
}
