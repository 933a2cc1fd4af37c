// Writes the small history that the progression window's screen reader test opens: two series
// ended 10 days and 1 day ago, and one being played today, not ended, its last question open.
//     progression_history_fixture HISTORY
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

namespace {

// One question to replay: the expected answer button, the wrong buttons pressed before it was
// settled, and whether it ended with the right answer or was given up.
struct Asked {
    int expected;
    QList<int> wrong;
    bool right;
};

void play(HistoryRecorder& recorder, const QDateTime& start, const QList<Asked>& questions,
          bool ended) {
    recorder.seriesStarted(start);
    SeriesFigures figures{1, 0, 0, 0, 0, 0, 21};
    for (const Asked& q : questions) {
        // Questions are spaced 10 seconds apart by the running count. Buttons 1 to 5 belong to
        // major home keys, hence the comparison.
        recorder.questionAsked(start.addSecs(10 * figures.questions), 1, 45, q.expected <= 5,
                               q.expected);
        for (const int button : q.wrong)
            recorder.wrongAnswer(button);
        recorder.questionSettled(q.right, 6);
        ++figures.questions;
        figures.fausses += q.wrong.size();
        (q.right ? figures.justes : figures.abandons) += 1;
        figures.reflexion += 6;
    }
    // Wrong presses weigh as much as questions given up: 2 right, 1 wrong and 1 given up make 20 *
    // 2 / 4 = 10. The list must hold at least one question, or this divides zero by zero.
    figures.notesur20 =
        20.0 * figures.justes / (figures.justes + figures.fausses + figures.abandons);
    if (ended)
        recorder.seriesEnded(start.addSecs(300), figures);
}

} // namespace

int main(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: progression_history_fixture HISTORY\n");
        return 1;
    }
    const QDateTime now = QDateTime::currentDateTime();
    History history(QString::fromLocal8Bit(argv[1]));
    {
        HistoryRecorder recorder(history);
        // Dates are counted back from now, so the series keep their ages whenever the fixture is
        // run.
        play(recorder, now.addDays(-10), {{1, {}, true}, {1, {2}, true}, {6, {}, false}}, true);
        play(recorder, now.addDays(-1), {{1, {}, true}, {3, {}, true}, {10, {1}, true}}, true);
        play(recorder, now.addSecs(-120), {{2, {}, true}}, false);
        // Asked after play has returned without ending the series, and never settled, which leaves
        // this question open.
        recorder.questionAsked(now.addSecs(-60), 1, 45, true, 4);
    }
    // The exit code reports success only once the wait for the writes has succeeded.
    return history.waitForWrites() ? 0 : 1;
}
