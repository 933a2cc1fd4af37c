// The real program's sound, heard as a user hears it: the test command's audio server has a
// null sink whose monitor is recorded while a click on the question button plays a question.
// The recording must hold the three chords of one of the exercise's cadences, in order, with
// their roots right and their lengths those of the waits to within a few milliseconds.
#include "CadenceTables.h"
#include "ChordListener.h"
#include "NoteString.h"
#include "ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <cmath>
#include <cstring>

namespace {

constexpr double rate = ChordListener::sampleRate;
constexpr std::int64_t framesPerMillisecond = 44; // rounded down: only for windows
// How far a chord's length in the audio may stray from its wait: the sleep's own lateness,
// the time to send a chord's messages and one rendering block.
constexpr double toleranceMs = 3.0;

// Where the audio falls silent in the middle of a sound for at least 128 frames, as
// "second (frames)" pairs; none when empty.
std::string dropouts(const std::vector<float>& audio) {
    std::string found;
    constexpr float sounding = 1e-4f;
    for (std::size_t i = 1; i < audio.size(); ++i) {
        if (audio[i] != 0 || std::abs(audio[i - 1]) < sounding)
            continue;
        std::size_t end = i;
        while (end < audio.size() && audio[end] == 0)
            ++end;
        if (end - i >= 128 && end < audio.size() && std::abs(audio[end]) >= sounding)
            found += std::to_string(double(i) / rate) + " s (" + std::to_string(end - i) + ") ";
        i = end;
    }
    return found;
}

struct Cadence {
    QString name;
    std::vector<ChordListener::Notes> chords;
};

ChordListener::Notes transposed(const char* offsets, int tonic) {
    const QString notes = QString::fromLatin1(offsets);
    ChordListener::Notes chord;
    for (int k = 0; k < NoteString::tokenCount(notes); ++k)
        chord.push_back(tonic + NoteString::token(notes, k));
    return chord;
}

// Every cadence that a question of the first mode can play.
std::vector<Cadence> everyCadence() {
    std::vector<Cadence> cadences;
    for (int tonic = 40; tonic <= 54; ++tonic) {
        for (const CadenceSet* set : {&mode1Major, &mode1Minor}) {
            ChordListener::Notes start = transposed(set->startChord, tonic);
            start.insert(start.begin(), tonic);
            for (const CadenceEntry& entry : set->entries)
                cadences.push_back({QStringLiteral("tonic %1 %2, degree %3")
                                        .arg(tonic)
                                        .arg(set == &mode1Major ? "major" : "minor")
                                        .arg(entry.degre),
                                    {start, transposed(entry.dominante, tonic),
                                     transposed(entry.arrivee, tonic)}});
        }
    }
    return cadences;
}

} // namespace

class SoundEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (const QString why =
                ProgramOnDisplay::unavailable({QStringLiteral("xdotool"), QStringLiteral("parec")});
            !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        sink = qEnvironmentVariable("ORBELUNE_TEST_SINK");
        if (sink.isEmpty())
            GTEST_SKIP() << "no ORBELUNE_TEST_SINK: the test command starts an audio server";
    }

    void TearDown() override {
        if (recorder.state() != QProcess::NotRunning) {
            recorder.kill();
            recorder.waitForFinished(5000);
        }
    }

    // The left channel of what the recorder has recorded so far.
    std::vector<float> recorded() {
        recording += recorder.readAllStandardOutput();
        std::vector<float> left(static_cast<std::size_t>(recording.size()) / (2 * sizeof(float)));
        for (std::size_t i = 0; i < left.size(); ++i)
            std::memcpy(&left[i], recording.constData() + i * 2 * sizeof(float), sizeof(float));
        return left;
    }

    QString sink;
    ProgramOnDisplay orbelune;
    QProcess recorder;
    QByteArray recording;
};

TEST_F(SoundEndToEnd, aQuestionSoundsAsTheThreeChordsOfACadenceForTheirWholeLengths) {
    recorder.start(QStringLiteral("parec"),
                   {QStringLiteral("--device=%1.monitor").arg(sink),
                    QStringLiteral("--format=float32le"), QStringLiteral("--rate=44100"),
                    QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
    ASSERT_TRUE(recorder.waitForStarted(10000));
    ASSERT_TRUE(orbelune.start());
    const QString window = orbelune.mainWindow();
    ASSERT_FALSE(window.isEmpty()) << "the main window did not appear (no sound output?)";
    // The audio server's streams take a moment to start flowing.
    QThread::msleep(2500);
    recorder.readAllStandardOutput();
    recording.clear();

    orbelune.clickAt(window, QRect(179, 375, 66, 66).center()); // BitBtn1, a new question
    QElapsedTimer heard;
    heard.start();
    while (heard.elapsed() < 7000) {
        recorder.waitForReadyRead(200);
        recording += recorder.readAllStandardOutput();
    }
    const ChordListener listener(recorded());
    // An audio server that runs dry inserts silence, which stretches whatever sounds.
    const std::string dropped = dropouts(listener.audio());
    RecordProperty("dropouts", dropped);

    const std::vector<std::int64_t> attacks = listener.attacks();
    ASSERT_EQ(attacks.size(), 3u) << "three chords, and nothing else, in "
                                  << listener.audio().size() / rate
                                  << " s of recording; dropouts: " << dropped;
    // Which cadence: the one whose three chords, and no other notes, sound.
    const std::int64_t ms = framesPerMillisecond;
    const std::int64_t windows[3][2] = {{attacks[0] + 100 * ms, attacks[1] - 50 * ms},
                                        {attacks[1] + 100 * ms, attacks[2] - 50 * ms},
                                        {attacks[2] + 100 * ms, attacks[2] + 1400 * ms}};
    std::vector<ChordListener::Levels> levels;
    for (const auto& window : windows)
        levels.push_back(listener.noteLevels(window[0], window[1]));
    std::vector<Cadence> heardCadences;
    for (const Cadence& cadence : everyCadence()) {
        bool all = true;
        for (std::size_t k = 0; k < 3 && all; ++k)
            all = ChordListener::sounds(cadence.chords[k], levels[k]);
        if (all)
            heardCadences.push_back(cadence);
    }
    ASSERT_EQ(heardCadences.size(), 1u) << "exactly one cadence of the exercise is heard";
    const Cadence& cadence = heardCadences.front();
    RecordProperty("cadence", cadence.name.toStdString());

    // How long each chord lasts: from its onset to the next chord's, and the last one to its
    // release, each found to the frame against the synthesizer's own rendering.
    std::vector<std::int64_t> onsets;
    for (std::size_t k = 0; k < 3; ++k)
        onsets.push_back(listener.onset(cadence.chords[k], attacks[k]));
    const int waits[] = {startChordLength, dominantLength, arrivalLength};
    const std::int64_t release =
        listener.release(cadence.chords[2], onsets[2], std::llround(arrivalLength * rate / 1000));
    ASSERT_GE(release, 0) << "the last chord's release is not in the recording";
    const std::int64_t ends[] = {onsets[1], onsets[2], release};
    for (std::size_t k = 0; k < 3; ++k) {
        const double length = double(ends[k] - onsets[k]) * 1000 / rate;
        EXPECT_NEAR(length, waits[k], toleranceMs)
            << "chord " << k + 1 << " of " << cadence.name.toStdString()
            << "; dropouts: " << dropped;
        RecordProperty("chord" + std::to_string(k + 1) + "Ms", std::to_string(length));
    }
}
