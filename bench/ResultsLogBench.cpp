// The time of one save into the results log, by the length of the log, and the memory it takes.
//
//   cmake --build <dir> --target results_log_bench
//   <dir>/bin/results_log_bench [--benchmark_repetitions=3]
//
// The logs are written in the temporary folder (TMPDIR, else /tmp); point TMPDIR at the disk
// to be measured. Every save copies the whole log and flushes it to the disk, so the time grows
// with the log; the memory does not, since the copy goes by blocks. "peak_RSS_MiB" is the
// process's high-water mark after the runs of that size, "RSS_growth_KiB" how much the runs of
// that size raised it.
#include "records/log/ResultsLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A log of that many usual lines, written by blocks; lineBreak is what ends each of them.
void makeLog(const QString& path, long lines, const QByteArray& lineBreak) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray block = "R\xE9sultat des tests" + lineBreak;
    for (long i = 0; i < lines; ++i) {
        block += "14/12/2024 09:05:07 Orbelune , Accords fondamentaux, Questions: " +
                 QByteArray::number(i % 40 + 1) +
                 ", Justes: 8, Fausses: 3, Abandons: 2, "
                 "Rapidit\xE9: 7,3 sec., Note: 12,30" +
                 lineBreak;
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
}

void save(benchmark::State& state, const QByteArray& lineBreak) {
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/Vantelis");
    ResultsLog log(folder);
    log.append(QStringLiteral("première"));
    makeLog(log.path(), state.range(0), lineBreak);
    const long peakBefore = peakKiB();
    const QString line = QStringLiteral("14/12/2024 09:05:07 Orbelune , Accords fondamentaux, "
                                        "Questions: 10, Justes: 8, Fausses: 3, Abandons: 2, "
                                        "Rapidité: 7,3 sec., Note: 12,30");
    for (auto _ : state)
        log.append(line);
    state.counters["file_MB"] = QFile(log.path()).size() / 1e6;
    state.counters["peak_RSS_MiB"] = peakKiB() / 1024.0;
    state.counters["RSS_growth_KiB"] = double(peakKiB() - peakBefore);
    state.SetBytesProcessed(state.iterations() * QFile(log.path()).size());
}

void SaveIntoCrLfLog(benchmark::State& state) { save(state, "\r\n"); }
// A log whose lines some other program rewrote with bare LF: every break is mended.
void SaveIntoLfLog(benchmark::State& state) { save(state, "\n"); }

} // namespace

BENCHMARK(SaveIntoCrLfLog)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SaveIntoLfLog)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
