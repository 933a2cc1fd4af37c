// The real program on the virtual display, ended otherwise than by its close button: a signal
// saves the running series and the program ends normally; a program killed outright, or whose
// display dies, leaves its series in its journal, and the next start logs it, once, however
// many programs start.
#include "records/journal/SeriesRecord.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/TinySoundFont.h"
#include "tools/harness/ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRect>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>

namespace {

// The lines of the results log after its header; none when there is no log.
QStringList loggedLines(const QString& path) {
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLatin1(log.readAll()).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.value(0), QStringLiteral("Résultat des tests"));
    EXPECT_EQ(lines.last(), QString());
    return lines.mid(1, lines.size() - 2);
}

QStringList journalsIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.journal")}, QDir::Files);
}

// Waits, at most a minute, until the program's journal says that a question was answered.
bool answerJournaled(const ProgramOnDisplay& program) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        for (const QString& name : journalsIn(program.journalFolder())) {
            QFile file(program.journalFolder() + u'/' + name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const std::optional<SeriesRecord> record = SeriesRecord::read(file.readAll());
            if (record && record->figures.justes + record->figures.fausses > 0)
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

// Starts the program, asks a question and answers it, and waits until the answer is in the
// series' journal.
void startAndAnswer(ProgramOnDisplay& orbelune) {
    QString window;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(orbelune, window));
    orbelune.clickAt(window, QRect(179, 375, 66, 66).center()); // BitBtn1: a new question
    orbelune.clickAt(window, QRect(229, 134, 66, 66).center()); // Button4: right or wrong
    ASSERT_TRUE(answerJournaled(orbelune))
        << "no answer in the journal: " << orbelune.errors().toStdString();
}

bool endsNormally(QProcess& program) {
    return program.waitForFinished(60000) && program.exitStatus() == QProcess::NormalExit &&
           program.exitCode() == 0;
}

// Starts `count` programs at once in the home of one that was killed; each logs what the
// killed one left before its window shows, and then ends, with no question asked, by a signal.
void restartAndEnd(const ProgramOnDisplay& killed, int count) {
    std::vector<std::unique_ptr<ProgramOnDisplay>> next;
    for (int i = 0; i < count; ++i) {
        next.push_back(std::make_unique<ProgramOnDisplay>());
        next.back()->shareHomeWith(killed);
    }
    for (auto& program : next)
        ASSERT_TRUE(program->start());
    for (auto& program : next) {
        ASSERT_FALSE(program->mainWindow().isEmpty()) << "the main window did not appear";
        ::kill(static_cast<pid_t>(program->program.processId()), SIGTERM);
    }
    for (auto& program : next)
        EXPECT_TRUE(endsNormally(program->program)) << program->errors().toStdString();
}

bool isTheAnsweredSeries(const QString& line) {
    return line.contains(QStringLiteral(" Orbelune , Accords fondamentaux, Questions: 1, ")) &&
           (line.contains(QStringLiteral("Justes: 1, Fausses: 0")) ||
            line.contains(QStringLiteral("Justes: 0, Fausses: 1")));
}

class ProgramEnd : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
};

} // namespace

TEST_P(ProgramEnd, ASignalSavesTheSeriesAndTheProgramEndsNormally) {
    ProgramOnDisplay orbelune;
    ASSERT_NO_FATAL_FAILURE(startAndAnswer(orbelune));
    ::kill(static_cast<pid_t>(orbelune.program.processId()), GetParam());
    ASSERT_TRUE(endsNormally(orbelune.program)) << orbelune.errors().toStdString();

    const QStringList lines = loggedLines(orbelune.logPath());
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(isTheAnsweredSeries(lines[0])) << lines[0].toStdString();
    EXPECT_EQ(journalsIn(orbelune.journalFolder()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEnd, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGHUP ? "SIGHUP"
                                                                       : "SIGINT");
                         });

// A piano within the format's ranges that the synthesizer plays some 2^31 times faster than
// recorded (a root key of 0, twelve semitones a key, ten octaves up, over a loop of eight
// points): one block of it takes the synthesizer minutes, and nothing stops it there. Its load
// is still under way when the program is asked to end: the program ends normally all the same,
// within seconds, and says so.
TEST_F(ProgramEnd, APianoTheSynthesizerCannotRenderInTimeHoldsUpNoEnd) {
    using namespace SoundFontBytes;
    TinySoundFont piano;
    piano.samples = {{0, 200, 50, 58}};
    piano.zoneGenerators = {{58, 0}, {56, 1200}, {51, 120}, {54, 1}};
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("piano.sf2"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(piano.bytes());
    }
    ProgramOnDisplay orbelune;
    QString window;
    ASSERT_NO_FATAL_FAILURE(
        startOnDisplay(orbelune, window, {QStringLiteral("--soundfont"), path}));
    // The load has long reached the piano's first block.
    QThread::msleep(1000);
    QElapsedTimer ending;
    ending.start();
    ::kill(static_cast<pid_t>(orbelune.program.processId()), SIGTERM);
    ASSERT_TRUE(endsNormally(orbelune.program)) << orbelune.errors().toStdString();
    EXPECT_LT(ending.elapsed(), 10000) << "the end waited for the SoundFont's load";
    EXPECT_TRUE(orbelune.errors().contains(QStringLiteral("se termine sans l'attendre")))
        << orbelune.errors().toStdString();
}

// Killed outright, then started again: by one program, or by two at once in the same home.
class KilledProgram : public ProgramEnd {};

TEST_P(KilledProgram, ItsSeriesIsLoggedOnceAtTheNextStart) {
    const int restarting = GetParam();
    ProgramOnDisplay killed;
    ASSERT_NO_FATAL_FAILURE(startAndAnswer(killed));
    killed.program.kill(); // SIGKILL
    ASSERT_TRUE(killed.program.waitForFinished(30000));
    EXPECT_EQ(loggedLines(killed.logPath()), QStringList());
    EXPECT_EQ(journalsIn(killed.journalFolder()).size(), 1);

    ASSERT_NO_FATAL_FAILURE(restartAndEnd(killed, restarting));

    const QStringList lines = loggedLines(killed.logPath());
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(isTheAnsweredSeries(lines[0])) << lines[0].toStdString();
    EXPECT_EQ(QDir(killed.journalFolder()).entryList(QDir::Files), QStringList());
}

namespace {

// Waits, at most a minute, until `done` holds.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 60000)
            return false;
        QThread::msleep(100);
    }
    return true;
}

// What the program's journal says now; none when it has no readable journal.
std::optional<SeriesRecord> journaled(const ProgramOnDisplay& program) {
    for (const QString& name : journalsIn(program.journalFolder())) {
        QFile file(program.journalFolder() + u'/' + name);
        if (file.open(QIODevice::ReadOnly))
            if (std::optional<SeriesRecord> record = SeriesRecord::read(file.readAll()))
                return record;
    }
    return std::nullopt;
}

// The key of an answer's button: 1 to 9, and 0 for the tenth.
QString keyOf(int button) { return QString::number(button % 10); }

// The rows of a statement on the history in the program's home, columns joined by "|".
QStringList historyRows(const ProgramOnDisplay& program, const QString& sql) {
    const QString path = QDir::cleanPath(
        program.journalFolder() + QStringLiteral("/../../share/orbelune/progression.sqlite"));
    QStringList rows;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        database.setDatabaseName(path);
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!database.open())
            return {QStringLiteral("<cannot open %1>").arg(path)};
        QSqlQuery query(sql, database);
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns += query.isNull(i) ? QStringLiteral("NULL") : query.value(i).toString();
            rows += columns.join(u'|');
        }
    }
    QSqlDatabase::removeDatabase(path);
    return rows;
}

} // namespace

// Killed during its second question, which had two wrong answers: at the next start, by one
// program or two at once, the history has the series completed once, its open question with
// the wrong answers among its questions, as the results log has its line once.
TEST_P(KilledProgram, ItsOpenQuestionReachesTheHistoryOnce) {
    const int restarting = GetParam();
    ProgramOnDisplay killed;
    killed.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                          QStringLiteral("orbelune.exercise.debug=true"));
    QString window;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(killed, window));
    killed.typeKeys(window, {QStringLiteral("n")});
    ASSERT_TRUE(waitFor([&] { return killed.askedQuestions().size() == 1; }));
    killed.typeKeys(window, {keyOf(killed.askedQuestions()[0].answer)});
    ASSERT_TRUE(waitFor([&] {
        const std::optional<SeriesRecord> record = journaled(killed);
        return record && record->figures.justes == 1;
    })) << killed.errors().toStdString();
    killed.typeKeys(window, {QStringLiteral("n")});
    ASSERT_TRUE(waitFor([&] { return killed.askedQuestions().size() == 2; }));
    const int right = killed.askedQuestions()[1].answer;
    const int wrong[] = {right % 10 + 1, (right + 1) % 10 + 1};
    killed.typeKeys(window, {keyOf(wrong[0])});
    killed.typeKeys(window, {keyOf(wrong[1])});
    ASSERT_TRUE(waitFor([&] {
        const std::optional<SeriesRecord> record = journaled(killed);
        return record && record->open && record->open->wrongAnswers.size() == 2;
    })) << killed.errors().toStdString();
    const QUuid series = journaled(killed)->seriesId;
    ASSERT_FALSE(series.isNull());
    killed.program.kill(); // SIGKILL
    ASSERT_TRUE(killed.program.waitForFinished(30000));

    ASSERT_NO_FATAL_FAILURE(restartAndEnd(killed, restarting));

    EXPECT_EQ(loggedLines(killed.logPath()).size(), 1);
    EXPECT_EQ(historyRows(killed, QStringLiteral("SELECT ended_at IS NOT NULL, questions, "
                                                 "\"right\", wrong, abandons FROM series")),
              QStringList{"1|2|1|2|0"});
    // The row the journal named, by the series' UUID.
    EXPECT_EQ(historyRows(killed, QStringLiteral("SELECT uuid FROM series")),
              QStringList{series.toString(QUuid::WithoutBraces)});
    EXPECT_EQ(
        historyRows(killed, QStringLiteral("SELECT expected, wrong_answers, outcome FROM "
                                           "questions ORDER BY id")),
        (QStringList{QStringLiteral("%1||right").arg(killed.askedQuestions()[0].answer),
                     QStringLiteral("%1|%2,%3|open").arg(right).arg(wrong[0]).arg(wrong[1])}));
    EXPECT_EQ(QDir(killed.journalFolder()).entryList(QDir::Files), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Restarts, KilledProgram, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneProgram")
                                                    : std::string("TwoProgramsAtOnce");
                         });

namespace {
// Where the X server of display number n keeps its socket and its lock.
QString socketOf(int n) { return QStringLiteral("/tmp/.X11-unix/X%1").arg(n); }
QString lockOf(int n) { return QStringLiteral("/tmp/.X%1-lock").arg(n); }
} // namespace

// A display of the test's own, which it can take away: the X server dies under the program.
class OwnDisplay {
public:
    // The server chooses a free number itself as it takes the number's lock, and says it on its
    // standard output (-displayfd) once it accepts clients: two runs side by side that looked
    // for a free number first could both take the same one, the second server failing on its
    // lock while the first one's socket made the second run believe it had a display.
    OwnDisplay() {
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                       // A server that resets when its last client leaves refuses a program
                       // connecting at that moment.
                       QStringLiteral("-noreset")});
        if (!server_.waitForStarted(10000))
            return;
        QByteArray said;
        QElapsedTimer waited;
        waited.start();
        while (!said.contains('\n') && server_.state() == QProcess::Running &&
               waited.elapsed() < 10000) {
            server_.waitForReadyRead(100);
            said += server_.readAllStandardOutput();
        }
        bool number = false;
        const int n = said.trimmed().toInt(&number);
        if (number && said.contains('\n') && QFile::exists(socketOf(n))) {
            name_ = QStringLiteral(":%1").arg(n);
            number_ = n;
        } else {
            takeAway();
        }
    }
    ~OwnDisplay() { takeAway(); }
    const QString& name() const { return name_; }
    // The server is killed, as a display is lost. A killed server leaves its lock and its
    // socket behind; they are removed, or each run would take one more display number for good.
    void takeAway() {
        server_.kill();
        server_.waitForFinished(10000);
        if (number_ < 0)
            return;
        QFile::remove(socketOf(number_));
        QFile::remove(lockOf(number_));
        number_ = -1;
    }

private:
    QProcess server_;
    QString name_;
    int number_ = -1;
};

TEST(LostDisplay, TheSeriesIsLoggedAtTheNextStart) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    const QByteArray shared = qgetenv("DISPLAY");
    OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no display of the test's own";

    ProgramOnDisplay lost;
    lost.setEnvironment(QStringLiteral("DISPLAY"), display.name());
    qputenv("DISPLAY", display.name().toUtf8()); // where the harness looks and clicks
    startAndAnswer(lost);
    qputenv("DISPLAY", shared);
    ASSERT_FALSE(HasFatalFailure());
    display.takeAway();
    ASSERT_TRUE(lost.program.waitForFinished(60000)) << "the program outlived its display";
    EXPECT_EQ(loggedLines(lost.logPath()), QStringList());

    ProgramOnDisplay next;
    next.shareHomeWith(lost);
    ASSERT_TRUE(next.start());
    ASSERT_FALSE(next.mainWindow().isEmpty()) << "the main window did not appear";
    ::kill(static_cast<pid_t>(next.program.processId()), SIGTERM);
    EXPECT_TRUE(endsNormally(next.program)) << next.errors().toStdString();
    const QStringList lines = loggedLines(lost.logPath());
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(isTheAnsweredSeries(lines[0])) << lines[0].toStdString();
}
