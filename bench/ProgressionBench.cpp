// The progression history's costs:
//   - SettledQuestion: what a settled question costs the window's thread (the recorder's calls
//     for one question: asked, a wrong answer, settled); the goal is under 2 ms. "p99_us" and
//     "max_us" are the 99th percentile and the slowest of the run's questions in real time,
//     waits for a core included; "max_cpu_us" the slowest in the thread's own running time.
//   - QuestionOnDisk: from the same calls until the question's row is in the file, on the
//     writing thread; the window's thread does not wait for it.
//   - CountAll: the figures of the whole history below, as SQLite counts them, alone.
//   - OpenWindow/<log lines>: the progression window made, shown, its figures read on its own
//     thread and painted, on a history of 10 000 series and 100 000 questions, all of them shown
//     (the period first chosen), beside a results log of that many lines; the goal is under
//     300 ms.
//   - ReadQuestions: the review's reading of every question, newest first, alone.
//   - OpenReview: the same window shown, then its review of all 100 000 questions chosen and
//     painted; the goal is the window's own, under 300 ms.
//   - ShowReview/<filter>: the review's tab alone chosen and painted in a window already shown
//     (0 missed at the first answer, 1 given up, 2 all).
//
//   - --scale [RUNS]: the window on 100 000 and on 1 000 000 questions (10 000 and 100 000
//     series), opened in turn RUNS times (5): the figures read alone and the window opened, the
//     larger history's as a ratio of the smaller's (the goal: 2 at most, and the opening under
//     300 ms), and the resident memory before, at the figures and once the window is gone.
//
//   cmake --build <dir> --target progression_bench
//   <dir>/bin/progression_bench [--benchmark_repetitions=5]
//   <dir>/bin/progression_bench --scale [RUNS]
//
// The files are written in the temporary folder (TMPDIR, else /tmp); point TMPDIR at the disk
// to be measured. The window is drawn on the offscreen platform unless QT_QPA_PLATFORM names
// another.
#include "progression/ProgressionReader.h"
#include "progression/ProgressionWindow.h"
#include "records/history/History.h"
#include "records/history/HistoryConnection.h"
#include "records/history/HistoryRecorder.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include <cstdio>
#include <cstdlib>

#include <time.h>
#include <unistd.h>

namespace {

// Waits until the window's readings, on its own thread, have ended and their figures show: its
// notices say "Lecture…" meanwhile. Woken by the readings' own events, rather than by
// QTest::qWaitFor, which sleeps 10 ms between its looks and would round every opening up to
// its next look.
bool readingsEnded(QWidget* window) {
    const auto ended = [window] {
        for (const char* name : {"notice", "reviewNotice"}) {
            const auto* notice = window->findChild<QLabel*>(QString::fromLatin1(name));
            if (notice && notice->text() == u"Lecture…")
                return false;
        }
        return true;
    };
    const QDeadlineTimer deadline(60000);
    // Something to wake the wait should no event come.
    QTimer heartbeat;
    heartbeat.start(50);
    while (!ended()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void settle(HistoryRecorder& recorder, const QDateTime& at, int n) {
    recorder.questionAsked(at, 1, 40 + n % 15, n % 10 < 5, n % 10 + 1);
    recorder.wrongAnswer((n + 3) % 10 + 1);
    recorder.questionSettled(true, 7);
}

// The time this thread has run, which a wait for a core does not count.
double threadMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

void SettledQuestion(benchmark::State& state) {
    QTemporaryDir folder;
    History history(folder.filePath(QStringLiteral("progression.sqlite")));
    HistoryRecorder recorder(history);
    const QDateTime start = QDateTime::currentDateTime();
    recorder.seriesStarted(start);
    history.waitForWrites();
    std::vector<double> wall, cpu;
    wall.reserve(state.max_iterations);
    cpu.reserve(state.max_iterations);
    int n = 0;
    for (auto _ : state) {
        const auto before = std::chrono::steady_clock::now();
        const double cpuBefore = threadMicroseconds();
        settle(recorder, start.addSecs(n), n);
        cpu.push_back(threadMicroseconds() - cpuBefore);
        wall.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before)
                .count());
        ++n;
    }
    // The timing ended with the loop.
    history.waitForWrites();
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["p99_us"] = wall[wall.size() * 99 / 100];
    state.counters["max_us"] = wall.back();
    state.counters["max_cpu_us"] = cpu.back();
}
// A fixed number of questions: the writing thread keeps up with every one of them.
BENCHMARK(SettledQuestion)->Iterations(3000)->Unit(benchmark::kMicrosecond);

void QuestionOnDisk(benchmark::State& state) {
    QTemporaryDir folder;
    History history(folder.filePath(QStringLiteral("progression.sqlite")));
    HistoryRecorder recorder(history);
    const QDateTime start = QDateTime::currentDateTime();
    recorder.seriesStarted(start);
    int n = 0;
    for (auto _ : state) {
        settle(recorder, start.addSecs(n), n);
        history.waitForWrites();
        ++n;
    }
}
BENCHMARK(QuestionOnDisk)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A history of `seriesCount` series of 10 questions over the last three years, written in one
// transaction behind the program's back (its schema made by the program first).
class BigHistory {
public:
    explicit BigHistory(int seriesCount = 10'000) {
        // The history makes its file and schema for its first reading.
        {
            History made(path());
            made.reading();
        }
        const QString name = QStringLiteral("bench-fill");
        {
            QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            database.setDatabaseName(path());
            database.open();
            fill(database, seriesCount);
            database.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QString path() const { return folder_.filePath(QStringLiteral("progression.sqlite")); }

    // A results log of that many older series.
    QString log(int lines) const {
        const QString path = folder_.filePath(QStringLiteral("Résultats-%1.txt").arg(lines));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("R\xE9sultat des tests\r\n");
            for (int i = 0; i < lines; ++i)
                file.write(QDateTime::currentDateTime()
                               .addDays(-1200 - i / 5)
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                               .toLatin1() +
                           " Orbelune , Accords fondamentaux, Questions: 10, Justes: 8, "
                           "Fausses: 3, Abandons: 2, Rapidit\xE9: 7,3 sec., Note: 12,30\r\n");
        }
        return path;
    }

private:
    // A history left empty would be measured as if it were full.
    [[noreturn]] static void failed(const QSqlQuery& query) {
        qFatal("the benchmark's history cannot be filled: %s",
               qPrintable(query.lastError().text()));
    }

    static void fill(QSqlDatabase& database, int seriesCount) {
        std::mt19937 random(7);
        QSqlQuery query(database);
        query.exec(QStringLiteral("BEGIN"));
        QSqlQuery series(database), question(database);
        // The columns named: later schemas add their own.
        series.prepare(QStringLiteral("INSERT INTO series(id, started_at, ended_at, mode, "
                                      "questions, \"right\", wrong, abandons, reflection_s, "
                                      "grade) VALUES (?, ?, ?, ?, 10, ?, ?, ?, ?, ?)"));
        question.prepare(QStringLiteral("INSERT INTO questions(series_id, asked_at, mode, tonic, "
                                        "major, expected, wrong_answers, outcome, reflection_s, "
                                        "replays) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        const QDateTime now = QDateTime::currentDateTime();
        const auto text = [](const QDateTime& at) {
            return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
        };
        // Three years whatever the count: ten times the series, ten times as close together.
        const qint64 gap = qint64{90'000'000} / seriesCount;
        for (int s = 1; s <= seriesCount; ++s) {
            const QDateTime start = now.addSecs(-qint64(seriesCount + 1 - s) * gap);
            const int mode = 1 + random() % 2;
            int right = 0, wrong = 0, abandons = 0;
            for (int q = 0; q < 10; ++q) {
                const int expected = 1 + random() % 10;
                QString wrongAnswers = QStringLiteral("");
                for (int w = random() % 4; w > 1; --w) {
                    wrongAnswers += (wrongAnswers.isEmpty() ? QString() : QStringLiteral(",")) +
                                    QString::number(1 + random() % 10);
                    ++wrong;
                }
                const bool givenUp = random() % 8 == 0;
                (givenUp ? abandons : right) += 1;
                question.addBindValue(s);
                question.addBindValue(text(start.addSecs(20 * q)));
                question.addBindValue(mode);
                question.addBindValue(40 + int(random() % 15));
                question.addBindValue(expected <= 5 ? 1 : 0);
                question.addBindValue(expected);
                question.addBindValue(wrongAnswers);
                question.addBindValue(givenUp ? QStringLiteral("abandoned")
                                              : QStringLiteral("right"));
                question.addBindValue(int(2 + random() % 15));
                question.addBindValue(int(random() % 3));
                if (!question.exec())
                    failed(question);
            }
            series.addBindValue(s);
            series.addBindValue(text(start));
            series.addBindValue(text(start.addSecs(220)));
            series.addBindValue(mode);
            series.addBindValue(right);
            series.addBindValue(wrong);
            series.addBindValue(abandons);
            series.addBindValue(int(50 + random() % 80));
            series.addBindValue(20.0 * right / (right + wrong + abandons));
            if (!series.exec())
                failed(series);
        }
        query.exec(QStringLiteral("COMMIT"));
    }

    QTemporaryDir folder_;
};

void CountAll(benchmark::State& state) {
    static const BigHistory big;
    History history(big.path());
    ProgressionReader reader(history, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.figures(std::nullopt));
}
BENCHMARK(CountAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpenWindow(benchmark::State& state) {
    static const BigHistory big;
    History history(big.path());
    const QString log = big.log(state.range(0));
    for (auto _ : state) {
        ProgressionWindow window(history, log);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window) || !readingsEnded(&window)) {
            state.SkipWithError("the window is not shown");
            break;
        }
        window.repaint();
    }
}
BENCHMARK(OpenWindow)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every question of the history read for the review, newest first, alone: what the review
// would cost if it read them all at once instead of a page at a time.
void ReadQuestions(benchmark::State& state) {
    static const BigHistory big;
    History history(big.path());
    ProgressionReader reader(history, {});
    qsizetype count = 0;
    for (auto _ : state)
        count = reader.questions(std::nullopt, QuestionFilter::All, 0, 100'000).size();
    state.counters["questions"] = static_cast<double>(count);
}
BENCHMARK(ReadQuestions)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window made and shown, then its review of every question chosen and painted: the list
// of the 100 000 questions (filtered as it opens, on the questions missed at the first answer),
// the first one chosen, its keyboard drawn.
void OpenReview(benchmark::State& state) {
    static const BigHistory big;
    History history(big.path());
    const QString log = big.log(0);
    for (auto _ : state) {
        ProgressionWindow window(history, log);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("the window is not shown");
            break;
        }
        auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
        if (!tabs) {
            state.SkipWithError("the window has no tabs");
            break;
        }
        tabs->setCurrentIndex(1);
        readingsEnded(&window);
        window.repaint();
    }
}
BENCHMARK(OpenReview)->Unit(benchmark::kMillisecond)->UseRealTime();

// The review alone: in a window already shown, its tab chosen and painted, the first page of
// the 100 000 questions read (the period of all, as the window opens; each filter).
void ShowReview(benchmark::State& state) {
    static const BigHistory big;
    History history(big.path());
    const QString log = big.log(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<ProgressionWindow>(history, log);
        window->show();
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabs"));
        auto* filter = window->findChild<QComboBox*>(QStringLiteral("reviewFilter"));
        if (!QTest::qWaitForWindowExposed(window.get()) || !readingsEnded(window.get()) || !tabs ||
            !filter) {
            state.SkipWithError("the window is not shown");
            break;
        }
        filter->setCurrentIndex(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        tabs->setCurrentIndex(1);
        readingsEnded(window.get());
        window->repaint();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(ShowReview)
    ->Arg(static_cast<int>(QuestionFilter::MissedFirst))
    ->Arg(static_cast<int>(QuestionFilter::Abandoned))
    ->Arg(static_cast<int>(QuestionFilter::All))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The resident memory of this process, in MiB.
double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// One opening of the window on that history: made, shown, its figures read and painted, then
// closed; the memory while it shows.
struct Opening {
    double openMs = 0;
    double figuresMs = 0;
    double shown = 0;
};

Opening openOnce(History& history, const QString& log) {
    Opening o;
    {
        ProgressionReader reader(history, {});
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(reader.figures(std::nullopt));
        o.figuresMs = millisecondsSince(start);
    }
    const auto start = std::chrono::steady_clock::now();
    {
        ProgressionWindow window(history, log);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window) || !readingsEnded(&window))
            qFatal("the window is not shown");
        window.repaint();
        o.openMs = millisecondsSince(start);
        o.shown = residentMiB();
    }
    // What the window left to its next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return o;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The window on 100 000 and on 1 000 000 questions, opened in turn: each figure of the larger
// history as a ratio of the smaller's, measured in this run (the goal: 2 at most, the opening
// under 300 ms), and the memory given back once the window is gone (within 5 MiB of before).
void scaleReport(int runs) {
    const BigHistory small(10'000), large(100'000);
    History smallHistory(small.path()), largeHistory(large.path());
    const QString log = small.log(0);
    std::vector<Opening> openings[2];
    // What a first window costs once in the process (the toolkit's fonts, styles and charts) is
    // not the history's: measured from after a window on an empty history.
    {
        const QTemporaryDir empty;
        History none(empty.filePath(QStringLiteral("progression.sqlite")));
        openOnce(none, log);
    }
    const double before = residentMiB();
    double shown = 0;
    for (int run = 0; run < runs; ++run)
        for (int size = 0; size < 2; ++size) {
            openings[size].push_back(openOnce(size == 0 ? smallHistory : largeHistory, log));
            shown = std::max(shown, openings[size].back().shown);
        }
    const double after = residentMiB();
    const auto figure = [&](int size, double Opening::*field) {
        std::vector<double> values;
        for (const Opening& o : openings[size])
            values.push_back(o.*field);
        return median(values);
    };
    std::printf("medians of %d alternated runs   100 000 q   1 000 000 q   ratio\n", runs);
    for (const auto& [name, field] : {std::pair{"figures read (ms)", &Opening::figuresMs},
                                      std::pair{"window opened (ms)", &Opening::openMs}})
        std::printf("%-30s %9.1f   %11.1f   %5.2f\n", name, figure(0, field), figure(1, field),
                    figure(1, field) / figure(0, field));
    std::printf(
        "resident memory: %.1f MiB after a window on an empty history, %.1f at most shown, %.1f "
        "once the last closed (%+.1f)\n",
        before, shown, after, after - before);
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], "--scale") == 0) {
        scaleReport(argc >= 3 ? std::max(1, atoi(argv[2])) : 5);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
