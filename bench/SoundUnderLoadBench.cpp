// The real program's sound on a busy machine; a measurement, not a pass/fail test. While
// CPU-bound loops and programs writing to the disk (each write flushed with fsync) run beside
// it, the program asks N questions, the first 0.3 s after its window appears, each abandoned
// after its cadence. The audio server's default sink is recorded into memory, and for each
// cadence the bench prints whether it was heard whole and told apart from every other chord of
// the exercise, the digital silence inside it, each chord's length against its wait, and the
// time from the program's handling of the click to the first sound (the input tool itself
// takes a while to start on a busy machine).
//     bash scripts/virtual-desktop build/bin/sound_load_bench [CADENCES [CPU_LOOPS [WRITERS
//     [PAUSE]]]]
// (defaults 10, 4, 2 and 1300 ms after each abandon's figure; the writers write into the current
// folder, so run it from a folder on a disk, not on a memory file system). A pause of 5000 ms
// lets the stream fall asleep before each question: the click to sound then includes its wake.
#include "exercise/CadenceTables.h"
#include "tools/harness/CadenceHearing.h"
#include "tools/harness/MonitorRecorder.h"
#include "tools/harness/ProgramOnDisplay.h"

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QPoint newQuestion = QRect(179, 375, 66, 66).center(); // BitBtn1
const QPoint abandon = QRect(97, 375, 68, 66).center();      // BitBtn3

// Work that keeps the machine busy while it lives.
class Load {
public:
    Load(int loops, int writers) {
        for (int k = 0; k < loops; ++k)
            add(QStringLiteral("while :; do :; done"));
        for (int k = 0; k < writers; ++k)
            add(QStringLiteral("while :; do dd if=/dev/zero of=%1/orbelune-bench-load-%2 bs=1M "
                               "count=32 conv=fsync 2>/dev/null; done")
                    .arg(QDir::currentPath())
                    .arg(k));
    }
    ~Load() {
        for (auto& process : processes_) {
            process->kill();
            process->waitForFinished();
        }
        for (const QString& file : QDir::current().entryList({"orbelune-bench-load-*"}))
            QFile::remove(file);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    void add(const QString& script) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        process->waitForStarted();
        processes_.push_back(std::move(process));
    }
    std::vector<std::unique_ptr<QProcess>> processes_;
};

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int cadences = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int loops = argc > 2 ? std::atoi(argv[2]) : 4;
    const int writers = argc > 3 ? std::atoi(argv[3]) : 2;
    const int pause = argc > 4 ? std::max(0, std::atoi(argv[4])) : 1300;
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty()) {
        std::fprintf(stderr, "sound_load_bench: %s; run it with bash scripts/virtual-desktop\n",
                     qPrintable(why));
        return 1;
    }

    MonitorRecorder recorder;
    if (!recorder.start())
        return 1;
    ProgramOnDisplay orbelune;
    orbelune.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                            QStringLiteral("orbelune.exercise.debug=true"));
    std::vector<MonitorRecorder::Clock::time_point> clicks;
    {
        const Load load(loops, writers);
        QThread::msleep(1000);
        if (!orbelune.start())
            return 1;
        const QString window = orbelune.mainWindow();
        if (window.isEmpty()) {
            std::fprintf(stderr, "sound_load_bench: the window did not appear\n");
            return 1;
        }
        QThread::msleep(300);
        for (int k = 0; k < cadences; ++k) {
            clicks.push_back(MonitorRecorder::Clock::now());
            orbelune.clickAt(window, newQuestion);
            // The first cadence may wait for the sound to be ready.
            QThread::msleep(k == 0 ? 6500 : 5200);
            orbelune.clickAt(window, abandon);
            QThread::msleep(static_cast<unsigned long>(pause));
        }
    }
    recorder.stop();

    const std::vector<AskedQuestion> questions = orbelune.askedQuestions();
    const ChordListener listener(recorder.left());
    std::printf("%d cadences, %d CPU-bound loops, %d writers with fsync\n", cadences, loops,
                writers);
    std::printf("  #  whole  silent (ms)  chords 1, 2, 3 against their waits (ms)  click to "
                "sound (ms)\n");
    int whole = 0;
    double silent = 0, worstLength = 0;
    std::vector<double> latencies;
    const int waits[] = {startChordLength, dominantLength, arrivalLength};
    for (std::size_t k = 0; k < clicks.size() && k < questions.size(); ++k) {
        // From the program's handling of the click: on a busy machine the input tool may click
        // late enough that the figure after the former abandon still begins after `clicks[k]`.
        const std::int64_t from =
            std::max(recorder.frameAt(clicks[k]), recorder.frameAt(questions[k].at));
        const std::int64_t to = k + 1 < clicks.size()
                                    ? recorder.frameAt(clicks[k + 1])
                                    : static_cast<std::int64_t>(listener.audio().size());
        const CadenceNotes cadence =
            cadenceOf(questions[k].mode, questions[k].tonic, questions[k].answer);
        const HeardCadence heard = hearCadence(listener, from, to, cadence, questions[k].mode);
        const bool right = heard.problem.isEmpty() && heard.identified;
        const double latency = double(heard.onsets[0] - recorder.frameAt(questions[k].at)) * 1000 /
                               MonitorRecorder::rate;
        whole += right;
        silent += heard.silentMs;
        for (std::size_t c = 0; c < 3; ++c)
            worstLength = std::max(worstLength, std::abs(heard.lengthsMs[c] - waits[c]));
        if (heard.onsets[0] >= 0)
            latencies.push_back(latency);
        std::printf("%3zu  %5s  %11.1f  %+8.1f %+8.1f %+8.1f %21.1f  %s\n", k + 1,
                    right ? "yes" : "NO", heard.silentMs, heard.lengthsMs[0] - waits[0],
                    heard.lengthsMs[1] - waits[1], heard.lengthsMs[2] - waits[2], latency,
                    qPrintable(heard.problem));
    }
    std::printf("heard whole and right: %d of %d; digital silence inside: %.1f ms; largest chord "
                "length error: %.1f ms; click to sound: median %.1f ms, first %.1f ms, "
                "largest %.1f ms\n",
                whole, cadences, silent, worstLength, median(latencies),
                latencies.empty() ? 0 : latencies.front(),
                latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}
