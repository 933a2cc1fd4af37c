// Draws the README's picture of the progression window: a made-up student's month of series,
// with older series in a results log, in a temporary folder, shown on whichever platform Qt is
// given (offscreen for scripts/progression-screenshot) and saved as PNG.
//     progression-screenshot PICTURE
#include "host/RegionalFormats.h"
#include "progression/AnswerNames.h"
#include "progression/ProgressionWindow.h"
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Thirty days of series, a little better each week: more right first answers, fewer replays,
// shorter reflections.
void playMonth(History& history, const QDateTime& now) {
    std::mt19937 random(20241214);
    HistoryRecorder recorder(history);
    for (int day = 30; day >= 0; day -= (day % 3 == 0 ? 2 : 1)) {
        const double skill = 0.45 + 0.45 * (30 - day) / 30.0;
        QDateTime at = now.addDays(-day).addSecs(-3600 * (2 + int(random() % 6)));
        const int mode = day < 12 && random() % 2 ? 2 : 1;
        recorder.seriesStarted(at);
        SeriesFigures figures{mode, 0, 0, 0, 0, 0, 21};
        for (int q = 0; q < 10; ++q) {
            const int expected = 1 + random() % 10;
            // The minor keys' answers, and VI and VII among them, come later.
            const double chance = std::clamp(
                skill - (expected > 5 ? 0.12 : 0.0) - (expected >= 9 ? 0.1 : 0.0), 0.05, 0.97);
            std::bernoulli_distribution knows(chance);
            at = at.addSecs(20);
            recorder.questionAsked(at, mode, 40 + random() % 15, AnswerNames::major(expected),
                                   expected);
            if (!knows(random))
                recorder.replayed();
            int wrong = 0;
            while (!knows(random) && wrong < 3) {
                // The usual mistake: a neighbouring degree.
                const int near = expected + (random() % 2 ? 1 : -1);
                recorder.wrongAnswer(std::clamp(near, 1, 10));
                ++wrong;
            }
            const int reflection = int(4 + 14 * (1 - skill) + random() % 5);
            const bool right = wrong < 3 || random() % 2;
            recorder.questionSettled(right, reflection);
            ++figures.questions;
            figures.fausses += wrong;
            (right ? figures.justes : figures.abandons) += 1;
            figures.reflexion += reflection;
        }
        figures.notesur20 =
            20.0 * figures.justes / (figures.justes + figures.fausses + figures.abandons);
        recorder.seriesEnded(at.addSecs(10), figures);
    }
}

// Series of the weeks before, known only from the results log, written in the regional
// formats the log's reader expects.
void writeLog(const QString& path, const QDateTime& now) {
    QByteArray bytes = "R\xE9sultat des tests\r\n";
    const QByteArray separator = RegionalFormats::decimalSeparator().toLatin1();
    const int grades[] = {820, 905, 760, 1010, 980, 1120};
    for (int i = 0; i < 6; ++i) {
        const QDateTime at = now.addDays(-58 + 4 * i);
        bytes +=
            (RegionalFormats::shortDate(at.date()) + u' ' + RegionalFormats::longTime(at.time()))
                .toLatin1() +
            " Orbelune , Accords fondamentaux, Questions: 10, Justes: 6, Fausses: 4, "
            "Abandons: 1, Rapidit\xE9: " +
            QByteArray::number(19 - i) + separator +
            "5 sec., Note: " + QByteArray::number(grades[i] / 100) + separator +
            QByteArray::number(grades[i] % 100) + "\r\n";
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: progression-screenshot PICTURE\n");
        return 1;
    }
    QTemporaryDir folder;
    const QDateTime now = QDateTime::currentDateTime();
    History history(folder.filePath(QStringLiteral("progression.sqlite")));
    playMonth(history, now);
    const QString log = folder.filePath(QStringLiteral("Résultats.txt"));
    writeLog(log, now);

    ProgressionWindow window(history, log);
    window.show();
    app.processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "progression-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
