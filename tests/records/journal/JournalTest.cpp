// The journals of running programs: replaced whole, held while their program runs, and taken
// over by exactly one program once their own has died.
#include "records/journal/Journal.h"
#include "host/Error.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StartLine.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList namesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QStringList endingIn(const QString& folder, const QString& ending) {
    return namesIn(folder).filter(QRegularExpression(QRegularExpression::escape(ending) + u'$'));
}

// A program that dies with its journal saying that.
void diedWith(const QString& folder, const QByteArray& content) {
    ChildProcess child([&] {
        Journal journal = Journal::create(folder);
        journal.write(content);
        std::raise(SIGKILL);
    });
    ASSERT_EQ(child.wait(), QStringLiteral("killed by signal 9"));
}

struct Journals : ::testing::Test {
    QTemporaryDir root;
    QString folder = root.path() + QStringLiteral("/etat/orbelune");
};

} // namespace

TEST_F(Journals, ContentReplacedWholeAndGoneWithItsLockFile) {
    Journal journal = Journal::create(folder);
    struct stat status {};
    ASSERT_EQ(::stat(folder.toUtf8().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u); // for this user only
    EXPECT_EQ(journal.read(), QByteArray());
    for (const QByteArray& content :
         {QByteArray("un\n"), QByteArray("deux, plus long\n"), QByteArray("3\n")}) {
        journal.write(content);
        EXPECT_EQ(journal.read(), content);
        QFile file(journal.path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), content);
        EXPECT_EQ(endingIn(folder, QStringLiteral(".journal")).size(), 1);
        EXPECT_EQ(namesIn(folder).size(), 2); // the journal and its lock file, nothing else
    }
    journal.remove();
    EXPECT_EQ(namesIn(folder), QStringList());
}

TEST_F(Journals, OnlyJournalsOfProgramsThatEndedAreTakenOver) {
    // A program that runs on, holding its journal until the test lets it end.
    StartLine end;
    ChildProcess running([&] {
        Journal journal = Journal::create(folder);
        journal.write("vivant\n");
        end.await();
    });
    diedWith(folder, "mort\n");
    // Wait until the running program's journal is there.
    while (endingIn(folder, QStringLiteral(".journal")).size() < 2)
        ::usleep(1000);

    std::vector<Journal> found = Journal::orphans(folder);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].read(), "mort\n");
    // Held now by this program: no other one takes it over.
    ChildProcess other([&] {
        if (!Journal::orphans(folder).empty())
            throw Error(QStringLiteral("taken twice"));
    });
    EXPECT_EQ(other.wait(), QString());
    found[0].remove();

    // The running program ends without removing its journal, as a crash would.
    end.go();
    EXPECT_EQ(running.wait(), QString());
    found = Journal::orphans(folder);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].read(), "vivant\n");
    found[0].remove();
    EXPECT_EQ(namesIn(folder), QStringList());
}

TEST_F(Journals, LeftoversOfDeadProgramsAreCleared) {
    QDir().mkpath(folder);
    // A lock file whose program died before its first journal, and a journal's half-made
    // replacement beside it.
    QFile(folder + QStringLiteral("/abc.lock")).open(QIODevice::WriteOnly);
    diedWith(folder, "mort\n");
    const QString journal = endingIn(folder, QStringLiteral(".journal")).value(0);
    QFile(folder + u'/' + journal + QStringLiteral(".tmp")).open(QIODevice::WriteOnly);

    std::vector<Journal> found = Journal::orphans(folder);
    ASSERT_EQ(found.size(), 1u);
    found[0].remove();
    EXPECT_EQ(namesIn(folder), QStringList());
    EXPECT_TRUE(Journal::orphans(folder).empty());
}

TEST_F(Journals, ProgramsStartingTogetherTakeEachJournalOverOnce) {
    // Each round: orphaned journals, then programs that all look for them at the same moment
    // and note each one they take over in a shared file.
    const int rounds = 25, journals = 3, programs = 3;
    const QString notes = root.path() + QStringLiteral("/notes");
    for (int round = 0; round < rounds; ++round) {
        for (int j = 0; j < journals; ++j)
            diedWith(folder, QByteArray::number(round * journals + j) + '\n');
        StartLine start;
        std::vector<std::unique_ptr<ChildProcess>> children;
        for (int p = 0; p < programs; ++p)
            children.push_back(std::make_unique<ChildProcess>([&] {
                start.await();
                for (Journal& journal : Journal::orphans(folder)) {
                    const QByteArray content = journal.read();
                    const int fd = ::open(notes.toUtf8().constData(),
                                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                    if (::write(fd, content.constData(), content.size()) != content.size())
                        throw Error(QStringLiteral("note not written"));
                    ::close(fd);
                    journal.remove();
                }
            }));
        start.go();
        for (auto& child : children)
            EXPECT_EQ(child->wait(), QString());
        ASSERT_EQ(namesIn(folder), QStringList()) << "round " << round;
    }
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> taken = file.readAll().split('\n');
    taken.removeLast();
    ASSERT_EQ(taken.size(), rounds * journals);
    std::sort(taken.begin(), taken.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.toInt() < b.toInt(); });
    for (int i = 0; i < rounds * journals; ++i)
        EXPECT_EQ(taken[i], QByteArray::number(i));
}

TEST_F(Journals, NothingInTheFolderIsFollowedThroughALink) {
    QDir().mkpath(folder);
    const QString elsewhere = root.path() + QStringLiteral("/ailleurs");
    QFile::link(elsewhere, folder + QStringLiteral("/piege.journal"));
    // The link is not a journal to read, and taking it over creates nothing where it points.
    std::vector<Journal> found = Journal::orphans(folder);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_THROW(found[0].read(), Error);
    EXPECT_FALSE(QFile::exists(elsewhere));
}
