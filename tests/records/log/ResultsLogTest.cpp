// The results log file: its bytes, its place, and that no failure, crash or second instance
// loses a stored line.
#include "records/log/ResultsLog.h"
#include "host/Error.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a link is described itself and not its target. The status starts zeroed: a path
// that does not exist gives mode 0, which lets the tests compare before and after even when there
// is no file.
mode_t modeOf(const QString& path) {
    struct stat status {};
    ::lstat(path.toUtf8().constData(), &status);
    // Keeps the permission, set-id and sticky bits and drops the file type.
    return status.st_mode & 07777;
}

// The message of the Error that the action throws; empty when it throws none.
template <typename Action> QString messageOf(Action&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.message();
    }
    // An action that throws nothing gives an empty text, which cannot equal an expected message,
    // so a save that wrongly succeeds fails the comparison.
    return {};
}

// Every name in the folder, hidden ones included.
QStringList namesIn(const QString& folder) {
    // The System filter is needed to list pipes and links that lead nowhere, which some tests put
    // in the folder.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    // Sorted so that lists can be compared whole.
    names.sort();
    return names;
}

// What a finished save leaves: the log and its lock file, which stays, but no temporary copy. The
// names are in the order that namesIn sorts them, with the dot first.
const QStringList restingFolder = {QStringLiteral(".Résultats.txt.lock"),
                                   QStringLiteral("Résultats.txt")};

// A stored log of many lines of the usual length.
QByteArray storedLines(int count) {
    QByteArray bytes = headerLine;
    // The running number makes each line different, so a lost, doubled or displaced line would
    // show in a comparison of the bytes.
    for (int i = 0; i < count; ++i)
        bytes += "14/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: " +
                 QByteArray::number(i) + ", Rapidit\xE9: 7,3 sec., Note: 12,30\r\n";
    return bytes;
}

// A log in a folder "Vantelis" of its own temporary folder.
struct LogFolder {
    // The text of a save that fails because the log cannot be made or replaced. The one below is
    // for a log that cannot be read, or whose lock is not obtained in time.
    QString created() const { return QStringLiteral("Ne peut créer le fichier ") + log.path(); }
    QString opened() const { return QStringLiteral("Ne peut ouvrir le fichier ") + log.path(); }
    // Writes the file directly, without the class under test, so a case can start from any bytes.
    // It makes no lock file.
    void store(const QByteArray& bytes) {
        QDir().mkpath(folder);
        writeBytes(log.path(), bytes);
    }
    QByteArray stored() const { return bytesOf(log.path()); }
    QString lockPath() const { return folder + QStringLiteral("/.Résultats.txt.lock"); }

    // The order of these three members matters: each is initialised from the one before it, and
    // the temporary folder, declared first, is destroyed last. The folder "Vantelis" is only named
    // here, not made, so a test starts without it.
    QTemporaryDir root;
    QString folder = root.path() + QStringLiteral("/Vantelis");
    ResultsLog log{folder};
};

// Gives the tests the members of LogFolder directly. LogFolder stays apart from the fixture so
// that a test can also make a fresh one for each case.
struct Log : ::testing::Test, LogFolder {};

// The lines of a log, each without its CR LF.
QList<QByteArray> linesOf(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    // After the last line feed split() leaves an empty piece, which is not a line. The bytes must
    // therefore end with a break, or a real line would be dropped here.
    lines.removeLast();
    for (auto& line : lines)
        line.chop(1);
    return lines;
}

} // namespace

TEST_F(Log, FirstSaveMakesFolderAndFileWithHeaderThenOnlyAddsLines) {
    // The rest of the test shows something only if the folder is really absent at the start.
    ASSERT_FALSE(QDir(folder).exists());
    log.append(QStringLiteral("première"));
    EXPECT_EQ(stored(), headerLine + "premi\xE8re\r\n");
    log.append(QStringLiteral("deuxième"));
    EXPECT_EQ(stored(), headerLine + "premi\xE8re\r\ndeuxi\xE8me\r\n");

    // The name is UTF-8 on the disk, and a new log has the usual mode of a new file.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/R\u00e9sultats.txt")));
    EXPECT_TRUE(log.path().endsWith(QStringLiteral("/Vantelis/Résultats.txt")));
    EXPECT_EQ(namesIn(folder), restingFolder);
    // The mask can be read only by setting another, so it is put back at once. With a mask of 022
    // the new log has to have mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(log.path()), 0666 & ~mask);
}

// Each case is stored, then gets the line "L", so that only the mending of the former bytes
// varies. A CR followed by LF is one break, but LF followed by CR is two: "x\n\ry\r" becomes x, an
// empty line and y. A last line without a break gets one first, or "L" would be joined to it.
TEST_F(Log, StoredLinesKeptByteForByteWithEveryBreakMadeCrLf) {
    const struct Case {
        QByteArray before, after;
    } cases[] = {
        {"", ""}, // an empty log gets no header
        {"abc", "abc\r\n"},
        {"a\r\n", "a\r\n"},
        {"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
        {"\n", "\r\n"},
        {"\r", "\r\n"},
        {"\r\r\n\n\n\r\r", "\r\n\r\n\r\n\r\n\r\n\r\n"},
        {"x\n\ry\r", "x\r\n\r\ny\r\n"},
        // Bytes that Windows-1252 leaves undefined, a NUL, and UTF-8 text stay as they were.
        {QByteArray("\x81\x8D\x8F\x90\x9D\0\xFF\xE9\r\n", 10),
         QByteArray("\x81\x8D\x8F\x90\x9D\0\xFF\xE9\r\n", 10)},
        {"caf\xC3\xA9\n", "caf\xC3\xA9\r\n"},
    };
    for (const auto& c : cases) {
        store(c.before);
        log.append(QStringLiteral("L"));
        // Percent encoding keeps the control bytes of the case readable in the failure message.
        EXPECT_EQ(stored(), c.after + "L\r\n") << c.before.toPercentEncoding().constData();
    }
}

TEST_F(Log, LongLogKeepsItsLinesAcrossTheReadingBlocks) {
    // Megabytes of short lines with every kind of break, so that breaks of each kind straddle
    // the points where the reading is cut, compared with a plain byte-by-byte mending.
    std::mt19937 random(7);
    QByteArray before;
    const char* breaks[] = {"\r\n", "\r", "\n"};
    while (before.size() < 3'500'000) {
        // The length runs from 0 to 39, so empty lines occur. A lone CR, an empty line and a lone
        // LF then meet and form one CR LF, which is why the expected bytes are worked out from the
        // finished text and not while it is being built.
        before += QByteArray(random() % 40, 'a' + random() % 26);
        before += breaks[random() % 3];
    }
    // The last line has no break, so the save must also add one after the last block.
    before += "end";
    QByteArray expected;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i] == '\r') {
            expected += "\r\n";
            // A CR takes a following LF with it, so the pair gives one break. The length is tested
            // first because the CR may be the last byte.
            if (i + 1 < before.size() && before[i + 1] == '\n')
                ++i;
        } else if (before[i] == '\n') {
            expected += "\r\n";
        } else {
            expected += before[i];
        }
    }
    expected += "\r\nL\r\n";

    // The same with a CR LF and a lone CR exactly at every power-of-two boundary.
    QByteArray aligned(4 << 20, 'b');
    // For 1024 this puts CR at 1023 and LF at 1024, so the pair lies across the boundary, with a
    // lone CR at 1123. The CR at 2 * at - 1 becomes half of a pair on the next pass; only that of
    // the last pass stays alone, as the final byte.
    for (qsizetype at = 1024; at < aligned.size(); at *= 2) {
        aligned[at - 1] = '\r';
        aligned[at] = '\n';
        aligned[at + 99] = '\r';
        aligned[2 * at - 1] = '\r';
    }
    QByteArray alignedExpected = aligned;
    // The pairs are hidden behind a byte that the data does not hold while the lone CRs are
    // doubled; otherwise the CR of each pair would be given a second LF.
    alignedExpected.replace("\r\n", "\x01").replace("\r", "\r\n").replace("\x01", "\r\n");
    alignedExpected += "L\r\n"; // the last byte is a lone CR

    store(before);
    log.append(QStringLiteral("L"));
    // Compared as a truth value, because EXPECT_EQ would print megabytes when it fails.
    EXPECT_TRUE(stored() == expected);
    store(aligned);
    log.append(QStringLiteral("L"));
    EXPECT_TRUE(stored() == alignedExpected);
}

TEST_F(Log, NewLineIsWindows1252WithAQuestionMarkForWhatItCannotHold) {
    const struct Case {
        QString line;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("Rapidité: 7,3 sec."), "Rapidit\xE9: 7,3 sec."},
        {QStringLiteral("€ œ Š … ’ ° à è"), "\x80 \x9C \x8A \x85 \x92 \xB0 \xE0 \xE8"},
        {QStringLiteral("2024年12月14日 09時05分07秒"), "2024?12?14? 09?05?07?"},
        {QStringLiteral("ä😀b"), "\xE4?b"}, // one mark for a character beyond 16 bits
        {QStringLiteral("Δ"), "?"},
        {QStringLiteral("e\u0301"), "\xE9"}, // letter and combining accent: one character
    };
    // An existing empty log gets no header, so the expected bytes start from nothing.
    store("");
    QByteArray expected;
    for (const auto& c : cases) {
        log.append(c.line);
        // The lines pile up in one log, so each comparison also shows that the earlier ones were
        // not encoded a second time.
        expected += c.bytes + "\r\n";
        EXPECT_EQ(stored(), expected) << c.line.toStdString();
    }
}

TEST_F(Log, FailureToCreateLeavesEverythingAsItWas) {
    const QByteArray before = headerLine + "ancienne\r\n";
    const struct Case {
        const char* what;
        std::function<void(LogFolder&)> arrange;
    } cases[] = {
        {"read-only log",
         [&](LogFolder& t) {
             // This case also runs for root, whom the system would let write, so the missing write
             // permission has to stop the save by itself.
             t.store(before);
             ::chmod(t.log.path().toUtf8().constData(), 0444);
         }},
        {"folder in the file's place", [](LogFolder& t) { QDir().mkpath(t.log.path()); }},
        {"file in the folder's place", [](LogFolder& t) { writeBytes(t.folder, "x"); }},
        {"link to nowhere",
         [](LogFolder& t) {
             // The folder exists and only the target of the link is missing, so nothing but the
             // link can cause the failure.
             QDir().mkpath(t.folder);
             QFile::link(t.folder + QStringLiteral("/nowhere"), t.log.path());
         }},
    };
    for (const auto& c : cases) {
        // A new folder for each case, since each arrangement would get in the way of the next.
        LogFolder t;
        c.arrange(t);
        // The state is taken after the arrangement and before the save, whatever it is, and the
        // save must bring it back unchanged.
        const QStringList names = namesIn(t.folder);
        const QByteArray bytes = bytesOf(t.log.path());
        const mode_t mode = modeOf(t.log.path());
        EXPECT_EQ(messageOf([&] { t.log.append(QStringLiteral("nouvelle")); }), t.created())
            << c.what;
        EXPECT_EQ(bytesOf(t.log.path()), bytes) << c.what;
        EXPECT_EQ(modeOf(t.log.path()), mode) << c.what;
        QStringList namesAfter = namesIn(t.folder);
        // The lock file may be made before the failure is found, so it is the one new name
        // allowed.
        namesAfter.removeAll(QStringLiteral(".Résultats.txt.lock"));
        EXPECT_EQ(namesAfter, names) << c.what;
    }
}

TEST_F(Log, PermissionsDecideForAnotherUserToo) {
    // The saves run as the user "nobody" on a log of root's: root passes every permission
    // test of the system.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const QByteArray before = headerLine + "ancienne\r\n";
    // With 0222 and 0000 another user cannot read the log; with 0644 the reading succeeds and only
    // the replacement is refused. The two failures have different messages.
    const struct Case {
        mode_t mode;
        bool unreadable; // the reading fails first; else the writing
    } cases[] = {
        {0222, true},
        {0000, true},
        {0644, false},
    };
    ::chmod(root.path().toUtf8().constData(), 0777);
    for (const auto& c : cases) {
        store(before);
        ::chmod(folder.toUtf8().constData(), 0777);
        ::chmod(log.path().toUtf8().constData(), c.mode);
        const QString expected = c.unreadable ? opened() : created();
        // The rights are given up in a child process, so the test itself stays root for the checks
        // and for the next case.
        ChildProcess child([&] {
            ChildProcess::withoutRootRights();
            log.append(QStringLiteral("nouvelle"));
        });
        EXPECT_EQ(child.wait(), expected) << std::oct << c.mode;
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(modeOf(log.path()), c.mode);
    }
}

TEST_F(Log, ReplacementKeepsTheModeOfTheFormerLog) {
    // Stored first, so that there is a former log whose mode the save can take over. 0640 differs
    // from the 0644 that a new file has under the common mask of 022.
    store(headerLine);
    ::chmod(log.path().toUtf8().constData(), 0640);
    log.append(QStringLiteral("L"));
    EXPECT_EQ(modeOf(log.path()), 0640u);
    EXPECT_EQ(stored(), headerLine + "L\r\n");
}

TEST_F(Log, LinkedLogStaysALinkAndItsTargetGetsTheLine) {
    const QString elsewhere = root.path() + QStringLiteral("/ailleurs.txt");
    writeBytes(elsewhere, headerLine);
    QDir().mkpath(folder);
    QFile::link(elsewhere, log.path());
    log.append(QStringLiteral("L"));
    // Replacing the name in the folder would turn the link into a plain file; the link has to
    // remain and still point to the same place.
    EXPECT_EQ(QFileInfo(log.path()).symLinkTarget(), elsewhere);
    EXPECT_EQ(bytesOf(elsewhere), headerLine + "L\r\n");
    // The folder of the target must hold no leftover copy or lock file after the save.
    EXPECT_EQ(namesIn(root.path()),
              (QStringList{QStringLiteral("Vantelis"), QStringLiteral("ailleurs.txt")}));
}

TEST_F(Log, DiskFullDuringTheWritingLeavesTheFormerLogWhole) {
    // A file-size limit stands for the full disk: the writing stops short at the limit.
    const QByteArray before = storedLines(3000); // about 250 KB
    // The first limit is below the size of the stored log, so the copy itself stops. The second
    // lets the copy through but leaves 3 bytes for the 10 of "nouvelle" and its CR LF. The third
    // leaves 64, which is enough.
    const struct Case {
        rlim_t limit;
        QString message;
    } cases[] = {
        {64 * 1024, QStringLiteral("Erreur d'écriture dans le flux")}, // while copying
        {rlim_t(before.size()) + 3, QStringLiteral("Erreur d'écriture dans le flux")}, // new line
        {rlim_t(before.size()) + 64, QString()}, // room enough
    };
    for (const auto& c : cases) {
        store(before);
        ChildProcess child([&] {
            // Passing the limit sends this signal, which by default ends the process. Ignored, it
            // lets the write fail with an error that the save can report.
            std::signal(SIGXFSZ, SIG_IGN);
            // Set in the child only, as the limit would otherwise also stop the test from storing
            // the next case.
            const rlimit limit{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            log.append(QStringLiteral("nouvelle"));
        });
        EXPECT_EQ(child.wait(), c.message) << c.limit;
        EXPECT_TRUE(stored() == (c.message.isEmpty() ? before + "nouvelle\r\n" : before));
        // The unfinished copy must be gone after a failure as well as after a success.
        EXPECT_EQ(namesIn(folder), restingFolder);
    }
}

TEST_F(Log, SaveWaitsForAnotherInstanceAndGivesUpWhenItHoldsTheLogTooLong) {
    store(headerLine);
    // Takes the lock as another instance would. The file has to be made here, since store() does
    // not make it.
    const int held = ::open(lockPath().toUtf8().constData(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // A short patience makes the giving up quick to test; the fixture's own log keeps the default,
    // which must outlast the hold further down.
    ResultsLog impatient(folder, std::chrono::milliseconds(50));
    EXPECT_EQ(messageOf([&] { impatient.append(QStringLiteral("L")); }), opened());
    EXPECT_EQ(stored(), headerLine);

    // A save that starts while the lock is held goes on once it is released.
    ChildProcess waiting([&] {
        ::close(held); // the child's copy of the test's hold
        // The lock belongs to the open file that parent and child share, so it is released only
        // when both have closed it. The child closes its copy first, or it would wait for a lock
        // that it holds itself.
        log.append(QStringLiteral("attendue"));
    });
    // Gives the child time to reach the lock. The log being unchanged afterwards shows that the
    // save has not gone ahead without it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(stored(), headerLine);
    ::close(held);
    EXPECT_EQ(waiting.wait(), QString());
    EXPECT_EQ(stored(), headerLine + "attendue\r\n");
}

TEST_F(Log, LeftoversOfAKilledSaveDoNotStopTheNext) {
    store(headerLine);
    // Stands for the temporary copy of a save that was stopped halfway; the next save is expected
    // to remove it.
    writeBytes(folder + QStringLiteral("/.Résultats.txt.tmp-dead"), "half a copy");
    ChildProcess killed([&] {
        const int fd = ::open(lockPath().toUtf8().constData(), O_RDWR | O_CREAT, 0666);
        ::flock(fd, LOCK_EX);
        // This signal cannot be caught, so the child cleans up nothing. The system drops its lock
        // when it ends, but the lock file stays.
        std::raise(SIGKILL);
    });
    // The wait comes before the save, so that the child is surely dead and its lock gone.
    EXPECT_EQ(killed.wait(), QStringLiteral("killed by signal 9"));
    log.append(QStringLiteral("L"));
    EXPECT_EQ(stored(), headerLine + "L\r\n");
    EXPECT_EQ(namesIn(folder), restingFolder);
}

TEST_F(Log, TwoProcessesSavingAtOnceLoseNoLine) {
    const int each = 150;
    // Builds the work of one process, with a log object of its own as two instances would have.
    // The inner function holds a copy of the name, because the parameter is gone by the time it
    // runs. It uses "each" without capturing it, which the language allows only while that is a
    // const integer with a constant value.
    const auto saver = [&](const QString& name) {
        return [this, name] {
            ResultsLog own(folder);
            for (int i = 0; i < each; ++i)
                own.append(name + u' ' + QString::number(i));
        };
    };
    ChildProcess first(saver(QStringLiteral("A")));
    ChildProcess second(saver(QStringLiteral("B")));
    EXPECT_EQ(first.wait(), QString());
    EXPECT_EQ(second.wait(), QString());

    const QByteArray bytes = stored();
    ASSERT_TRUE(bytes.startsWith(headerLine));
    // Checked before linesOf, which relies on a final break.
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    QList<QByteArray> lines = linesOf(bytes);
    lines.removeFirst();
    // Two processes of 150 lines make 300 once the header is removed; a second header would count
    // as a line and fail here.
    ASSERT_EQ(lines.size(), 2 * each);
    QList<QByteArray> a, b;
    for (const auto& line : lines)
        (line.startsWith('A') ? a : b).append(line);
    // The two processes may mix in any way, but the lines of each must keep their own order.
    // value() gives an empty line past the end of a list, so a short one fails the comparison
    // without stopping the program.
    for (int i = 0; i < each; ++i) {
        EXPECT_EQ(a.value(i), "A " + QByteArray::number(i));
        EXPECT_EQ(b.value(i), "B " + QByteArray::number(i));
    }
    EXPECT_EQ(namesIn(folder), restingFolder);
}

TEST(LogPlace, VantelisInTheDesktopsDocumentsFolder) {
    QTemporaryDir home;
    // The environment belongs to the whole process, so the former values are kept and put back for
    // the tests that run later.
    const QByteArray formerHome = qgetenv("HOME");
    const QByteArray formerConfig = qgetenv("XDG_CONFIG_HOME");
    const QString config = home.path() + QStringLiteral("/config");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    QDir().mkpath(config);

    const struct Case {
        QByteArray userDirs; // the desktop's user-dirs.dirs; empty when there is none
        QString folder;      // under the home folder
    } cases[] = {
        {"", QStringLiteral("/Documents/Vantelis")},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n", QStringLiteral("/Mes documents/Vantelis")},
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         QStringLiteral("/Dokumente/Vantelis")},
    };
    for (const auto& c : cases) {
        // Removed first, or a case without the file would still read that of the case before.
        QFile::remove(config + QStringLiteral("/user-dirs.dirs"));
        if (!c.userDirs.isEmpty())
            writeBytes(config + QStringLiteral("/user-dirs.dirs"), c.userDirs);
        EXPECT_EQ(ResultsLog::defaultFolder(), home.path() + c.folder);
    }

    qputenv("HOME", formerHome);
    // An unset variable also reads as empty, so an empty value is put back as unset.
    if (formerConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", formerConfig);
}

namespace {

constexpr uid_t anotherUser = 12345; // neither root nor "nobody"
constexpr uid_t nobody = 65534;

// Reads the link itself, so a test can tell whether it was replaced or pointed elsewhere. A path
// that is not a link gives a marker, which no target used here equals.
QByteArray linkTarget(const QString& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.toUtf8().constData(), target, sizeof target);
    // readlink adds no terminating zero, so the length it returned is what ends the text.
    return n < 0 ? QByteArray("<no link>") : QByteArray(target, n);
}

// A folder open to every user, as a shared or badly set results folder is: the saves run as
// the user "nobody", and other users may put anything in it.
struct SharedFolder : Log {
    // The temporary folder is open to its owner alone, so without the first chmod "nobody" could
    // not reach the log. The second is needed because the mask limits the mode that mkpath gives.
    SharedFolder() {
        ::chmod(root.path().toUtf8().constData(), 0777);
        QDir().mkpath(folder);
        ::chmod(folder.toUtf8().constData(), 0777);
    }
    // The save as "nobody"; what it threw, or how it ended. A save that blocks is ended by an
    // alarm, which fails the test rather than hanging it.
    QString savedByNobody() {
        ChildProcess child([&] {
            ChildProcess::withoutRootRights();
            ::alarm(60);
            log.append(QStringLiteral("nouvelle"));
        });
        return child.wait();
    }
};

} // namespace

TEST_F(SharedFolder, ALinkIsFollowedOnlyWhenItIsTheUsersOwnOrRoots) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as several users";
    // The file of "nobody" that a link planted by another user would have the save rewrite.
    const QString home = root.path() + QStringLiteral("/maison");
    // Both the file and its folder are given to "nobody", so permissions alone would allow the
    // rewriting and only the owner of a link can prevent it.
    const QString profile = home + QStringLiteral("/.profile");
    const QString relay = folder + QStringLiteral("/relais");
    const struct Case {
        const char* what;
        uid_t linkOwner;
        uid_t relayOwner; // a second link between, when not 0
        bool followed;
    } cases[] = {
        {"another user's link", anotherUser, 0, false},
        {"the user's own link", nobody, 0, true},
        {"root's link", 0, 0, true},
        {"the user's own link to another user's link", nobody, anotherUser, false},
        {"the user's own link to the user's own link", nobody, nobody, true},
    };
    for (const Case& c : cases) {
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        writeBytes(profile, "export SECRET=1\n");
        ::chown(home.toUtf8().constData(), nobody, nobody);
        ::chown(profile.toUtf8().constData(), nobody, nobody);
        // Removes the link and leaves its target alone. It has to go, since a new link cannot be
        // made where a name exists.
        QFile::remove(log.path());
        QFile::remove(relay);
        // With a relay, the log links to the relay and the relay to the profile. The owners are
        // set with lchown, which changes the link and not the file behind it.
        if (c.relayOwner) {
            QFile::link(profile, relay);
            ::lchown(relay.toUtf8().constData(), c.relayOwner, c.relayOwner);
            QFile::link(relay, log.path());
        } else {
            QFile::link(profile, log.path());
        }
        ::lchown(log.path().toUtf8().constData(), c.linkOwner, c.linkOwner);
        const QByteArray linkBefore = linkTarget(log.path());

        EXPECT_EQ(savedByNobody(), c.followed ? QString() : created()) << c.what;
        // A followed link shows in two ways: the LF of the profile has become CR LF, and the new
        // line stands after it. A refused one leaves every byte as it was.
        EXPECT_EQ(bytesOf(profile),
                  c.followed ? QByteArray("export SECRET=1\r\nnouvelle\r\n") : "export SECRET=1\n")
            << c.what;
        EXPECT_EQ(linkTarget(log.path()), linkBefore) << c.what;
        QStringList names = namesIn(home);
        // Neither a temporary copy nor a lock file may remain beside the target, whether the link
        // was followed or not.
        EXPECT_EQ(names, QStringList{QStringLiteral(".profile")}) << c.what;
    }
}

TEST_F(SharedFolder, ALockFileThatIsNotAPlainFileFailsTheSaveAtOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const QByteArray before = headerLine + "ancienne\r\n";
    const QString elsewhere = root.path() + QStringLiteral("/ailleurs");
    const QByteArray lock = lockPath().toUtf8();
    const struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to a file yet to be made",
         [&] {
             // The folder is open to every user, so a save that followed the link could really
             // make the file there, and the check at the end would see it.
             QDir().mkpath(elsewhere);
             ::chmod(elsewhere.toUtf8().constData(), 0777);
             QFile::link(elsewhere + QStringLiteral("/fait"), lockPath());
         }},
        {"a link to the log itself", [&] { QFile::link(log.path(), lockPath()); }},
        {"a pipe the user cannot write", [&] { ::mkfifo(lock.constData(), 0644); }},
        {"a pipe every user can write",
         [&] {
             ::mkfifo(lock.constData(), 0666);
             ::chmod(lock.constData(), 0666);
         }},
        {"a folder", [&] { QDir().mkpath(lockPath()); }},
    };
    for (const Case& c : cases) {
        QDir(elsewhere).removeRecursively();
        // Clears what the former case planted: this removes a folder, and the next line a link or
        // a pipe.
        QDir(lockPath()).removeRecursively();
        QFile::remove(lockPath());
        store(before);
        // The log is the user's own: only the lock file can stop the save.
        ::chown(log.path().toUtf8().constData(), nobody, nobody);
        c.plant();
        const QStringList names = namesIn(folder);
        // The text must be that of a refused save. A save that hung on a pipe would be ended by
        // the alarm and give a different one.
        EXPECT_EQ(savedByNobody(), created()) << c.what;
        EXPECT_EQ(stored(), before) << c.what;
        // The planted entry must still be there and nothing added, so the save neither removes
        // what is in its way nor leaves a copy behind.
        EXPECT_EQ(namesIn(folder), names) << c.what;
        EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/fait"))) << c.what;
    }
}

TEST_F(Log, AppendOnceAddsOnlyALineTheLogDoesNotHold) {
    const QByteArray line = "14/12/2024 09:05:07 Orbelune , Questions: 3";
    // A line counts as held only when it matches from break to break, so one more character at
    // either end, or one less, still lets the line be added. In the last case the filler is 30
    // bytes short of 1 MiB; with the header before it, the line sought begins just before the 1
    // MiB mark and ends after it.
    const struct Case {
        const char* what;
        QByteArray before;
        bool added;
    } cases[] = {
        {"no log yet", "<none>", true},
        {"the last line", headerLine + line + "\r\n", false},
        {"a line in the middle", headerLine + line + "\r\nautre\r\n", false},
        {"the first line", line + "\r\n", false},
        {"only the start of a line", headerLine + line + "0\r\n", true},
        {"only the end of a line", headerLine + "x" + line + "\r\n", true},
        {"cut short", headerLine + line.chopped(1) + "\r\n", true},
        {"straddling the reading blocks",
         headerLine + QByteArray((1 << 20) - 30, 'a') + "\r\n" + line + "\r\nz\r\n", false},
    };
    for (const Case& c : cases) {
        QFile::remove(log.path());
        if (c.before != "<none>")
            store(c.before);
        // Taken before the call, as these are the bytes that must remain when the line is already
        // there.
        const QByteArray bytes = stored();
        EXPECT_EQ(log.appendOnce(QString::fromLatin1(line)), c.added) << c.what;
        if (c.added)
            EXPECT_TRUE(stored() == (c.before == "<none>" ? headerLine : bytes) + line + "\r\n")
                << c.what;
        else
            EXPECT_TRUE(stored() == bytes) << c.what;
    }
}

// Without a usable home folder the default log would be made at the root of the file system,
// which root may do: nothing at all is made, and the save names the path it would have used.
TEST(LogPlace, NothingMadeWithoutAUsableHome) {
    QTemporaryDir temporary;
    const QString config = temporary.path() + QStringLiteral("/config");
    QDir().mkpath(config);
    // The child works in this folder, so a log made from a relative home would appear here and be
    // seen.
    const QString work = temporary.path() + QStringLiteral("/courant");
    QDir().mkpath(work);
    const struct Case {
        const char* what;
        // An unset home and an empty one are different cases, so the value is optional.
        std::optional<QByteArray> home;
        QByteArray documentsDir; // in user-dirs.dirs, when not empty
        QString named;
    } cases[] = {
        {"home unset", std::nullopt, "", QStringLiteral("/Documents/Vantelis/Résultats.txt")},
        {"home empty", "", "", QStringLiteral("/Documents/Vantelis/Résultats.txt")},
        {"home relative", "maison", "", QStringLiteral("maison/Documents/Vantelis/Résultats.txt")},
        {"home at the root", "/", "", QStringLiteral("/Documents/Vantelis/Résultats.txt")},
        {"documents at the root", temporary.path().toUtf8(), "/",
         QStringLiteral("/Vantelis/Résultats.txt")},
    };
    const QStringList atTheRoot = {QStringLiteral("/Documents"), QStringLiteral("/Vantelis")};
    // A machine may already have these folders. They are noted beforehand, so that they are
    // neither blamed on the save nor removed.
    QStringList thereBefore;
    for (const QString& folder : atTheRoot)
        if (QFileInfo::exists(folder))
            thereBefore << folder;
    for (const Case& c : cases) {
        QFile::remove(config + QStringLiteral("/user-dirs.dirs"));
        if (!c.documentsDir.isEmpty())
            writeBytes(config + QStringLiteral("/user-dirs.dirs"),
                       "XDG_DOCUMENTS_DIR=\"" + c.documentsDir + "\"\n");
        // With the test's own rights, root's when it runs as root.
        ChildProcess child([&] {
            // The environment and the current folder are changed in the child only, so nothing has
            // to be put back.
            qputenv("XDG_CONFIG_HOME", config.toUtf8());
            if (c.home)
                qputenv("HOME", *c.home);
            else
                qunsetenv("HOME");
            if (::chdir(work.toUtf8().constData()) != 0)
                throw std::runtime_error("chdir");
            // Comes after the variables are set, because the default folder is worked out from
            // them.
            ResultsLog::inDocuments().append(QStringLiteral("nouvelle"));
        });
        EXPECT_EQ(child.wait(), QStringLiteral("Ne peut créer le fichier ") + c.named) << c.what;
        EXPECT_EQ(namesIn(work), QStringList()) << c.what;
        for (const QString& folder : atTheRoot) {
            if (thereBefore.contains(folder) || !QFileInfo::exists(folder))
                continue;
            ADD_FAILURE() << c.what << ": " << folder.toStdString() << " was made";
            // Removed at once, so that the next case starts clean and a failure is charged to the
            // case that caused it.
            QDir(folder).removeRecursively();
        }
    }
}
