// The questions as CSV: the header, the quoting, every column of every question, and the files
// that cannot be written.
#include "progression/CsvExport.h"
#include "progression/CsvFile.h"

#include "host/Error.h"
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"
#include "records/history/HistorySchema.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HistoryFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <ctime>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Readable QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

struct CsvExport : ::testing::Test, HistoryFile {
    QString csv = folder.filePath(QStringLiteral("questions.csv"));
};

constexpr uid_t anotherUser = 12345; // neither root nor "nobody"
constexpr uid_t nobody = 65534;

// Every name in the folder, hidden ones included.
QStringList namesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

struct stat statusOf(const QString& path) {
    struct stat status {};
    ::lstat(path.toUtf8().constData(), &status);
    return status;
}

// A history of many questions: its export is some tens of kilobytes.
void askMany(History& history, int questions) {
    HistoryRecorder recorder(history);
    recorder.seriesStarted(at(9, 0, 0));
    for (int i = 0; i < questions; ++i) {
        recorder.questionAsked(at(9, 0, 0).addSecs(i), 1, 40 + i % 20, i % 2 == 0, 1 + i % 12);
        recorder.questionSettled(true, 3);
    }
    recorder.seriesEnded(at(10, 0, 0), SeriesFigures{1, questions, questions, 0, 0, 3, 3.0});
    history.waitForWrites();
}

// Under ThreadSanitizer (scripts/check's build-tsan/), a forked child of this multi-threaded test
// cannot start a thread of its own, as the child's history does: the sanitizer's runtime fails
// in the child. The plain and AddressSanitizer runs keep these tests.
#if defined(__SANITIZE_THREAD__)
constexpr const char* childThreadsUnfollowed = "a forked child's threads, under ThreadSanitizer";
#else
constexpr const char* childThreadsUnfollowed = nullptr;
#endif

// The export of the history at historyPath in a child process, which first runs `within` (a
// limit, another user); the child reports the export's failure as its Error. The child reads
// the history through a History of its own: the test's one has its thread in the test process.
QString exportedInAChild(const QString& historyPath, const QString& path,
                         const std::function<void()>& within) {
    ChildProcess child([&] {
        within();
        History history(historyPath);
        if (const std::optional<QString> failure = exportQuestionsCsv(history, path))
            throw Error(*failure);
    });
    return child.wait();
}

} // namespace

TEST_F(CsvExport, EveryQuestionInTheOrderAskedWithItsWrongAnswersQuoted) {
    History history(path);
    HistoryRecorder recorder(history);
    recorder.seriesStarted(at(9, 0, 0));
    recorder.questionAsked(at(9, 0, 10), 1, 47, true, 3);
    recorder.questionSettled(true, 4);
    recorder.questionAsked(at(9, 0, 30), 1, 52, false, 8);
    recorder.replayed();
    recorder.wrongAnswer(7);
    recorder.wrongAnswer(10);
    recorder.questionSettled(false, 12);
    recorder.questionAsked(at(9, 1, 0), 1, 40, true, 1);
    recorder.wrongAnswer(5);
    recorder.seriesEnded(at(9, 2, 0), SeriesFigures{1, 3, 1, 3, 1, 16, 4.0});
    // Asked earlier, though written later: another program's series, say.
    recorder.seriesStarted(at(8, 0, 0));
    recorder.questionAsked(at(8, 0, 5), 2, 54, false, 10);
    recorder.questionSettled(true, 2);
    recorder.seriesEnded(at(8, 1, 0), SeriesFigures{2, 1, 1, 0, 0, 2, 20.0});

    EXPECT_EQ(exportQuestionsCsv(history, csv), std::nullopt);
    // asked_at in the local time of the machine, whatever its zone.
    const auto local = [](const QDateTime& moment) {
        return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    };
    // The codes in words: the home key, the answers as the buttons name them, the outcome.
    const QByteArray expected =
        "Posée le,Série,Accords,Ton de départ,Réponse attendue,Réponses fausses,Issue,"
        "Réflexion (s),Réécoutes\r\n" +
        local(at(8, 0, 5)) +
        ",2,renversements,fa dièse mineur,\"VII, le relatif de la dominante\",,juste,2,0\r\n" +
        local(at(9, 0, 10)) + ",1,fondamentaux,si majeur,\"IV, la sous-dominante\",,juste,4,0\r\n" +
        local(at(9, 0, 30)) +
        ",1,fondamentaux,mi mineur,\"V, la dominante\",\"IV, la sous-dominante ; VII, le "
        "relatif de la dominante\",abandonnée,12,1\r\n" +
        local(at(9, 1, 0)) +
        ",1,fondamentaux,mi majeur,\"II, le relatif de la sous-dominante\",\"VI, le "
        "relatif\",sans réponse,,0\r\n";
    EXPECT_EQ(bytesOf(csv).toStdString(), expected.toStdString());
}

// In Paris, as a French student's machine is set, the moment reads as it was asked there.
// A field that a spreadsheet would take as a formula is written after a single quote, quoted
// as any other field when it holds a comma; a field that only holds such a sign further on is
// written as it is.
TEST_F(CsvExport, AFieldThatWouldBeAFormulaStartsWithAQuote) {
    const struct Case {
        const char* what;
        QString field;
        QByteArray written;
    } cases[] = {
        {"a sum", "=1+1", "'=1+1"},
        {"a link, quoted for its quotes", "=HYPERLINK(\"http://127.0.0.1:9/\";\"cliquez\")",
         "\"'=HYPERLINK(\"\"http://127.0.0.1:9/\"\";\"\"cliquez\"\")\""},
        {"a plus", "+33", "'+33"},
        {"a minus, quoted for its comma", "-1,2", "\"'-1,2\""},
        {"an at sign", "@SUM(A1)", "'@SUM(A1)"},
        {"a tab", "\tx", "'\tx"},
        {"a carriage return, quoted for it", "\rx", "\"'\rx\""},
        {"a sign further on", "3=3", "3=3"},
        {"answers", "3,7", "\"3,7\""},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        {
            CsvFile file(csv);
            file.writeLine({c.field, QStringLiteral("x")});
            file.commit();
        }
        EXPECT_EQ(bytesOf(csv), c.written + ",x\r\n") << c.what;
    }
}

TEST_F(CsvExport, AskedAtIsTheLocalDateAndTimeASpreadsheetTakesAsADate) {
    History history(path);
    HistoryRecorder recorder(history);
    recorder.seriesStarted(at(8, 7, 0));
    recorder.questionAsked(at(8, 7, 27), 1, 47, true, 3);
    recorder.questionSettled(true, 4);
    recorder.seriesEnded(at(8, 8, 0), SeriesFigures{1, 1, 1, 0, 0, 4, 20.0});
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Paris");
    tzset();
    EXPECT_EQ(exportQuestionsCsv(history, csv), std::nullopt);
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
    EXPECT_TRUE(bytesOf(csv).contains("\r\n2024-12-14 08:07:27,")) << bytesOf(csv).toStdString();
}

TEST_F(CsvExport, EmptyHistoryGivesTheHeaderAlone) {
    History history(path);
    EXPECT_EQ(exportQuestionsCsv(history, csv), std::nullopt);
    EXPECT_EQ(bytesOf(csv), "Posée le,Série,Accords,Ton de départ,Réponse attendue,Réponses "
                            "fausses,Issue,Réflexion (s),Réécoutes\r\n");
}

TEST_F(CsvExport, FileThatCannotBeWrittenIsToldAndAnyFormerOneKept) {
    History history(path);
    const QString nowhere = folder.filePath(QStringLiteral("absent/questions.csv"));
    EXPECT_EQ(
        exportQuestionsCsv(history, nowhere),
        QStringLiteral("Le fichier « %1 » ne peut être écrit : le dossier « %2 » n'existe pas")
            .arg(nowhere, folder.filePath(QStringLiteral("absent"))));
    EXPECT_FALSE(QFile::exists(nowhere));
    EXPECT_EQ(exportQuestionsCsv(history, folder.path()),
              QStringLiteral("Le fichier « %1 » ne peut être écrit : c'est un dossier")
                  .arg(folder.path()));
    EXPECT_EQ(exportQuestionsCsv(history, QString()),
              QStringLiteral("Aucun fichier n'est nommé pour l'export"));
}

TEST_F(CsvExport, HistoryThatCannotBeReadIsToldAndTheFormerFileKept) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(
        exec({"CREATE TABLE lessons(id INTEGER PRIMARY KEY)",
              QStringLiteral("PRAGMA user_version = %1").arg(HistorySchema::latestVersion() + 1)}));
    QFile former(csv);
    ASSERT_TRUE(former.open(QIODevice::WriteOnly));
    former.write("former\r\n");
    former.close();

    testing::internal::CaptureStderr();
    History history(path);
    const std::optional<QString> failure = exportQuestionsCsv(history, csv);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(failure, QStringLiteral("L'historique %1 ne peut être lu : il vient d'une version "
                                      "plus récente d'Orbelune.")
                           .arg(path));
    EXPECT_EQ(bytesOf(csv), "former\r\n");
}

// A page found damaged part-way through the questions, after the first rows were read: those
// rows are no export. The former file stays whole, the damage is said, and the history, moved
// aside by its writer, starts anew.
TEST_F(CsvExport, DamageFoundPartWayThroughTheRowsIsNoExport) {
    {
        History history(path);
        HistoryRecorder recorder(history);
        recorder.seriesStarted(at(8, 0));
        for (int i = 0; i < 3000; ++i) {
            recorder.questionAsked(at(8, 0).addSecs(i), 1, 60, true, 1 + i % 10);
            recorder.questionSettled(true, 1);
        }
        ASSERT_TRUE(history.waitForWrites());
    }
    // The file's last third: the pages of the questions asked last, not the tables' first ones.
    QByteArray bytes = bytesOf(path);
    const qsizetype page = rows(QStringLiteral("PRAGMA page_size")).value(0).toInt();
    ASSERT_GT(bytes.size(), 30 * page);
    const qsizetype from = bytes.size() * 2 / 3 / page * page;
    bytes.replace(from, bytes.size() - from, QByteArray(bytes.size() - from, '\xA5'));
    writeBytes(path, bytes);
    writeBytes(csv, "former\r\n");

    testing::internal::CaptureStderr();
    std::optional<QString> failure;
    {
        History history(path);
        failure = exportQuestionsCsv(history, csv);
        EXPECT_TRUE(history.waitForWrites());
    }
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(failure) << "a cut export was taken for a whole one";
    EXPECT_TRUE(failure->contains(QStringLiteral("endommagé"))) << failure->toStdString();
    EXPECT_EQ(bytesOf(csv), "former\r\n");
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath())
                  .entryList({QStringLiteral("*.corrupt-*[0-9]")}, QDir::Files)
                  .size(),
              1)
        << told;
}

// Each failure says why in French, and leaves what was there as it was: no former file cut or
// emptied, no temporary file left beside it, nothing made through another user's link.
TEST_F(CsvExport, EachFailureSaysWhyAndKeepsTheFormerFileWhole) {
    if (childThreadsUnfollowed)
        GTEST_SKIP() << childThreadsUnfollowed;
    const bool root = ::geteuid() == 0;
    History history(path);
    askMany(history, 600);
    // A folder every user may go through and write to, as /tmp is, for the rows run as nobody.
    const QString shared = folder.filePath(QStringLiteral("partage"));
    QDir().mkpath(shared);
    ::chmod(folder.path().toUtf8().constData(), 0755);
    ::chmod(shared.toUtf8().constData(), 01777);
    const QString readOnly = folder.filePath(QStringLiteral("lecture-seule"));
    const QString victim = folder.filePath(QStringLiteral("maison/.profile"));
    const QByteArray former = "ancienne,exportation\r\n";

    const auto asNobody = [] { ChildProcess::withoutRootRights(); };
    const auto fileSizeLimit = [] {
        // The limit stands for a full disk: the writing stops short at it.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    const struct Case {
        const char* what;
        QString path;
        std::function<void()> plant;
        std::function<void()> within; // in the child, before the export
        QString reason;
        QString untouched; // a file that must keep the former content, when not empty
        bool needsRoot;
    } cases[] = {
        {"a missing folder",
         folder.filePath(QStringLiteral("absent/q.csv")),
         [] {},
         [] {},
         QStringLiteral("le dossier « %1 » n'existe pas")
             .arg(folder.filePath(QStringLiteral("absent"))),
         {},
         false},
        {"a folder without the right to write", readOnly + QStringLiteral("/q.csv"),
         [&] {
             writeBytes(readOnly + QStringLiteral("/q.csv"), former);
             ::chmod(readOnly.toUtf8().constData(), 0555);
         },
         asNobody, QStringLiteral("accès refusé"), readOnly + QStringLiteral("/q.csv"), false},
        {"a file the user may not write", shared + QStringLiteral("/lecture.csv"),
         [&] {
             writeBytes(shared + QStringLiteral("/lecture.csv"), former);
             ::chown((shared + QStringLiteral("/lecture.csv")).toUtf8().constData(), nobody,
                     nobody);
             ::chmod((shared + QStringLiteral("/lecture.csv")).toUtf8().constData(), 0444);
         },
         asNobody, QStringLiteral("accès refusé"), shared + QStringLiteral("/lecture.csv"), false},
        {"a file size limit reached while writing", csv, [&] { writeBytes(csv, former); },
         fileSizeLimit, QStringLiteral("le fichier dépasse la taille permise"), csv, false},
        {"a disk that is full",
         QStringLiteral("/dev/full"),
         [] {},
         [] {},
         QStringLiteral("le disque est plein"),
         {},
         false},
        {"another user's link to the user's file", shared + QStringLiteral("/q.csv"),
         [&] {
             writeBytes(victim, former);
             ::chown(victim.toUtf8().constData(), nobody, nobody);
             QFile::link(victim, shared + QStringLiteral("/q.csv"));
             ::lchown((shared + QStringLiteral("/q.csv")).toUtf8().constData(), anotherUser,
                      anotherUser);
         },
         asNobody, QStringLiteral("c'est un lien d'un autre utilisateur, qui n'est pas suivi"),
         victim, true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && !root) {
            std::cout << "skipped without root: " << c.what << "\n";
            continue;
        }
        c.plant();
        const QString place = QFileInfo(c.path).path();
        const QStringList names = namesIn(place);
        EXPECT_EQ(exportedInAChild(path, c.path, c.within),
                  QStringLiteral("Le fichier « %1 » ne peut être écrit : %2").arg(c.path, c.reason))
            << c.what;
        EXPECT_EQ(namesIn(place), names) << c.what;
        if (!c.untouched.isEmpty()) {
            EXPECT_EQ(bytesOf(c.untouched), former) << c.what;
        }
    }
    EXPECT_TRUE(S_ISCHR(statusOf(QStringLiteral("/dev/full")).st_mode));
}

// A real full disk: a small file system of the test's own, filled up before the export. Its
// mount lives and dies with the child, in a mount namespace of the child's own.
TEST_F(CsvExport, AFullDiskKeepsTheFormerFileWhole) {
    if (childThreadsUnfollowed)
        GTEST_SKIP() << childThreadsUnfollowed;
    History history(path);
    askMany(history, 600);
    const QString disk = folder.filePath(QStringLiteral("disque"));
    QDir().mkpath(disk);
    const QString file = disk + QStringLiteral("/q.csv");
    ChildProcess child([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.toUtf8().constData(), "tmpfs", 0, "size=256k") != 0)
            ::_exit(77);
        writeBytes(file, "ancienne\r\n");
        const int filler = ::open((disk + QStringLiteral("/plein")).toUtf8().constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'x');
        while (::write(filler, block.constData(), block.size()) > 0) {
        }
        ::close(filler);
        // The former file is checked here, in the child that sees the disk.
        History own(path);
        const std::optional<QString> failure = exportQuestionsCsv(own, file);
        if (bytesOf(file) != "ancienne\r\n")
            throw Error(QStringLiteral("the former file was changed"));
        if (namesIn(disk) != QStringList{QStringLiteral("plein"), QStringLiteral("q.csv")})
            throw Error(QStringLiteral("left: ") + namesIn(disk).join(u' '));
        throw Error(failure.value_or(QStringLiteral("written")));
    });
    const QString outcome = child.wait();
    if (outcome == u"exit status 77")
        GTEST_SKIP() << "needs the right to mount a file system of the test's own";
    EXPECT_EQ(
        outcome,
        QStringLiteral("Le fichier « %1 » ne peut être écrit : le disque est plein").arg(file));
}

// A device or a pipe is written where it is: a rename over it would put a plain file in its
// place (as root, /dev/null itself).
TEST_F(CsvExport, DevicesAndPipesAreWrittenInPlaceNeverReplaced) {
    History history(path);
    askMany(history, 600);
    const QString expected = folder.filePath(QStringLiteral("attendu.csv"));
    ASSERT_EQ(exportQuestionsCsv(history, expected), std::nullopt);

    const struct stat null = statusOf(QStringLiteral("/dev/null"));
    EXPECT_EQ(exportQuestionsCsv(history, QStringLiteral("/dev/null")), std::nullopt);
    const struct stat after = statusOf(QStringLiteral("/dev/null"));
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, null.st_rdev);
    EXPECT_EQ(after.st_ino, null.st_ino);

    // A pipe of the test's own, read by the test while the export writes it.
    const QString pipe = folder.filePath(QStringLiteral("tube"));
    ASSERT_EQ(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
    // A second name of the pipe, to end the reader by whatever happens to the first.
    const QString sameTube = folder.filePath(QStringLiteral("même-tube"));
    ASSERT_EQ(::link(pipe.toUtf8().constData(), sameTube.toUtf8().constData()), 0);
    QByteArray read;
    std::thread reader([&] {
        QFile end(pipe);
        if (end.open(QIODevice::ReadOnly))
            read = end.readAll();
    });
    EXPECT_EQ(exportQuestionsCsv(history, pipe), std::nullopt);
    // Should the export not have written the pipe, the reader still ends.
    ::close(::open(sameTube.toUtf8().constData(), O_WRONLY | O_NONBLOCK));
    reader.join();
    EXPECT_TRUE(read == bytesOf(expected));
    EXPECT_GT(read.size(), 20000);
    EXPECT_TRUE(S_ISFIFO(statusOf(pipe).st_mode));
    EXPECT_EQ(namesIn(folder.path()),
              (QStringList{QStringLiteral("attendu.csv"), QStringLiteral("data"),
                           QStringLiteral("même-tube"), QStringLiteral("tube")}));
}

// The user's own link names where the export goes: its target gets it, the link stays; a
// replaced file keeps its permissions.
TEST_F(CsvExport, TheUsersOwnLinkIsFollowedAndTheReplacedFileKeepsItsMode) {
    History history(path);
    const QString target = folder.filePath(QStringLiteral("ailleurs.csv"));
    writeBytes(target, "ancienne\r\n");
    ::chmod(target.toUtf8().constData(), 0640);
    ASSERT_TRUE(QFile::link(target, csv));
    EXPECT_EQ(exportQuestionsCsv(history, csv), std::nullopt);
    EXPECT_EQ(QFileInfo(csv).symLinkTarget(), target);
    EXPECT_EQ(bytesOf(target), "Posée le,Série,Accords,Ton de départ,Réponse attendue,Réponses "
                               "fausses,Issue,Réflexion (s),Réécoutes\r\n");
    EXPECT_EQ(statusOf(target).st_mode & 07777, 0640u);
}
