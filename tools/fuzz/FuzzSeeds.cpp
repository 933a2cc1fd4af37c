// Seeds for the fuzz targets of the results log and of the journal, written by the exercise
// itself: series played on a simulated clock in the regional formats of the environment
// (LC_ALL), their results log copied once they are logged and their journal after each click,
// the journal of a series whose save failed (it names its line) among them.
//     fuzz_seeds RESULTS_LOG_FOLDER JOURNAL_FOLDER NAME
#include "exercise/Exercise.h"
#include "fakes/MidiRecorder.h"
#include "fakes/RecordingWindow.h"
#include "fakes/SimulatedClock.h"
#include "host/Error.h"
#include "host/RegionalFormats.h"
#include "records/journal/SeriesJournal.h"
#include "records/log/ResultsLog.h"
#include "sound/Umidi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

struct Seeds {
    QString journals; // where each state of the journal is copied
    QString name;
    int next = 0;

    void copyJournal(const QString& folder) {
        for (const QString& file : QDir(folder).entryList({QStringLiteral("*.journal")}))
            QFile::copy(folder + u'/' + file,
                        QStringLiteral("%1/%2-%3").arg(journals, name).arg(++next));
    }
};

// One exercise over that results log: each step is clicked, the journal copied after it.
void play(const QString& logFolder, const QDateTime& start, Seeds& seeds,
          const std::function<void(Exercise&)>& series) {
    const QTemporaryDir state;
    SimulatedClock clock(start);
    MidiRecorder outputs;
    outputs.attach(clock);
    RecordingWindow window;
    TMidi midi(outputs, clock, [](const QString&) {});
    ResultsLog log(logFolder);
    SeriesJournal journal(state.path());
    Exercise exercise(window, midi, clock, log, journal, RegionalFormats::decimalSeparator());
    exercise.observe(journal);
    exercise.FormCreate();
    const auto click = [&](const std::function<void()>& handler) {
        try {
            handler();
        } catch (const Error&) {
            // The save that fails on purpose: its journal names its line.
        }
        seeds.copyJournal(state.path());
    };
    series(exercise);
    // A question answered wrong twice then right, one right at once, one given up.
    for (int question = 0; question < 3; ++question) {
        clock.advance(1500 + 2300 * question);
        click([&] { exercise.BitBtn1Click(); });
        clock.advance(4200);
        if (question == 2) {
            click([&] { exercise.BitBtn3Click(); });
            continue;
        }
        for (int wrong = 0; question == 0 && wrong < 2; ++wrong)
            click([&] { exercise.jugement((exercise.state.reponse + wrong) % 10 + 1); });
        click([&] { exercise.jugement(exercise.state.reponse); });
    }
    click([&] { exercise.avecrenversementsClick(); });
    midi.Close();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fuzz_seeds RESULTS_LOG_FOLDER JOURNAL_FOLDER NAME\n");
        return 2;
    }
    const QString logs = QString::fromLocal8Bit(argv[1]);
    Seeds seeds{QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])};
    if (!QDir().mkpath(logs) || !QDir().mkpath(seeds.journals))
        return 1;

    const QTemporaryDir documents;
    // Two series logged, one in each mode, the second ending after midnight.
    play(documents.path(), QDateTime(QDate(2024, 12, 14), QTime(9, 5, 7)), seeds, [](Exercise&) {});
    play(documents.path(), QDateTime(QDate(2024, 2, 28), QTime(23, 59, 40)), seeds,
         [](Exercise& exercise) { exercise.avecrenversementsClick(); });
    // A log that cannot be written: the series' journal is left naming its line.
    QFile blocked(documents.filePath(QStringLiteral("bloqué")));
    if (!blocked.open(QIODevice::WriteOnly))
        return 1;
    play(blocked.fileName(), QDateTime(QDate(2025, 1, 6), QTime(14, 30)), seeds, [](Exercise&) {});

    const QString log = ResultsLog(documents.path()).path();
    QFile::remove(logs + u'/' + seeds.name);
    return QFile::copy(log, logs + u'/' + seeds.name) ? 0 : 1;
}
