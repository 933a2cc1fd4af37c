// The progression window opened beside a large results log: how long the window's thread is
// held at most (its construction, then the longest gap between two ticks of a 5 ms timer until
// the figures show), how long until they show, and the process's peak memory.
//
//   cmake --build <dir> --target large_log_window_bench
//   /usr/bin/time -v <dir>/bin/large_log_window_bench [LINES]   # 300 000 lines by default
//
// The log is written in the temporary folder (TMPDIR, else /tmp), each line as the program
// writes it (about 137 bytes: 300 000 lines make 41 MB), beside an empty history.
#include "progression/ProgressionWindow.h"
#include "records/history/History.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>

namespace {

void makeLog(const QString& path, long lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray block = "R\xE9sultat des tests\r\n";
    for (long i = 0; i < lines; ++i) {
        const QByteArray day = QByteArray::number(i % 28 + 1).rightJustified(2, '0');
        block += "2024-12-" + day + " 09:05:07 Orbelune , Accords fondamentaux, Questions: " +
                 QByteArray::number(i % 30 + 10) + ", Justes: " + QByteArray::number(i % 30 + 5) +
                 ", Fausses: 3, Abandons: 2, Rapidit\xE9: 7,3 sec., Note: 12,30\r\n";
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long lines = argc > 1 ? std::atol(argv[1]) : 300000;
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("Résultats.txt"));
    makeLog(log, lines);
    History history(folder.filePath(QStringLiteral("progression.sqlite")));

    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<ProgressionWindow>(history, log);
    window->show();
    const qint64 made = clock.elapsed();
    auto* series = window->findChild<QLabel*>(QStringLiteral("series"));
    qint64 last = clock.elapsed();
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
        if (!series->text().isEmpty())
            app.quit();
    });
    tick.start(5);
    app.exec();
    const qint64 shown = clock.elapsed();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("log: %ld lines, %.1f MB\n", lines, QFile(log).size() / 1e6);
    std::printf("window made and shown: %lld ms (the window's thread)\n",
                static_cast<long long>(made));
    std::printf("longest the window's thread was held afterwards: %lld ms\n",
                static_cast<long long>(longestGap));
    std::printf("figures shown after: %lld ms (\"%s\" series)\n", static_cast<long long>(shown),
                qPrintable(series->text()));
    std::printf("peak RSS: %ld MiB\n", usage.ru_maxrss / 1024);
    return 0;
}
