// The real program's sound, heard as a user hears it: the test command's audio server has a
// null sink whose monitor is recorded while the program plays. The program says which question
// it asks on its exercise logging category; the recording must hold that question's three
// chords, told apart from every other chord of the exercise, for their whole lengths, without
// a gap.
#include "exercise/Drill.h"
#include "exercise/KeyNames.h"
#include "tests/support/ProgramStart.h"
#include "tools/harness/CadenceHearing.h"
#include "tools/harness/MonitorRecorder.h"
#include "tools/harness/ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <chrono>
#include <optional>
#include <thread>

namespace {

const QPoint newQuestion = QRect(179, 375, 66, 66).center(); // BitBtn1
const QPoint hearAgain = QRect(16, 376, 65, 65).center();    // BitBtn4
const QPoint closeButton = QRect(608, 8, 25, 25).center();   // BitBtn5

// A cadence has ended once its release has died away for this long. It may begin late: the
// first one waits for the sound to be ready, seconds on a busy machine under the sanitizers.
constexpr std::chrono::milliseconds quiet(500);
constexpr std::chrono::milliseconds cadenceLimit(30000);
// Whatever the wait above says, the recording goes on this long after a click: a stall inside
// a cadence must be heard as a gap, not taken for its end.
constexpr std::chrono::milliseconds wholeCadence(6000);

QString mixerEntry() {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished(10000);
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

} // namespace

class SoundEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (const QString why =
                ProgramOnDisplay::unavailable({QStringLiteral("xdotool"), QStringLiteral("pactl")});
            !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        if (qEnvironmentVariableIsEmpty("ORBELUNE_TEST_SINK"))
            GTEST_SKIP() << "no ORBELUNE_TEST_SINK: the test command starts an audio server";
        // The questions asked, and what the sound did, for the failures to say.
        orbelune.setEnvironment(
            QStringLiteral("QT_LOGGING_RULES"),
            QStringLiteral("orbelune.exercise.debug=true;orbelune.audio.debug=true"));
    }

    // Waits for the cadence begun by what was done at `done` (the click, the key) to end, and
    // records on until a whole cadence would have ended even if the wait took a stall for the
    // end.
    void hearCadenceOf(MonitorRecorder::Clock::time_point done, const char* what) {
        EXPECT_TRUE(recorder.waitForSoundToEnd(done, quiet, cadenceLimit))
            << "no cadence ended within " << cadenceLimit.count() << " ms of " << what;
        std::this_thread::sleep_until(done + wholeCadence);
    }

    // The one question the program says it asked; none when it says another number.
    std::optional<AskedQuestion> onlyQuestion() const {
        const std::vector<AskedQuestion> questions = orbelune.askedQuestions();
        if (questions.size() != 1)
            return std::nullopt;
        return questions.front();
    }

    ProgramOnDisplay orbelune;
    MonitorRecorder recorder;
};

// The first question right after the window appears: the sound waits until it can play the
// whole cadence, and the cadence heard again is the same.
TEST_F(SoundEndToEnd, theFirstQuestionAtOnceAndItsReplaySoundWholeAndRight) {
    ASSERT_TRUE(recorder.start());
    QString window;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(orbelune, window));

    orbelune.clickAt(window, newQuestion);
    const auto firstClick = MonitorRecorder::Clock::now();
    // The first cadence waits for the sound to be ready, a second or so on a busy machine; the
    // window's thread plays it, so the next click is for when it has ended.
    hearCadenceOf(firstClick, "the click");
    const QString mixer = mixerEntry();
    orbelune.clickAt(window, hearAgain);
    const auto secondClick = MonitorRecorder::Clock::now();
    hearCadenceOf(secondClick, "the second click");
    recorder.stop();

    const std::optional<AskedQuestion> asked = onlyQuestion();
    ASSERT_TRUE(asked) << orbelune.errors().toStdString();
    const AskedQuestion& q = *asked;
    const CadenceNotes cadence = cadenceOf(q.mode, q.tonic, q.answer);
    RecordProperty("cadence", cadence.name.toStdString());

    const ChordListener listener(recorder.left());
    const std::int64_t clicks[] = {recorder.frameAt(firstClick), recorder.frameAt(secondClick)};
    const std::int64_t ends[] = {clicks[1], static_cast<std::int64_t>(listener.audio().size())};
    for (std::size_t k = 0; k < 2; ++k) {
        const HeardCadence heard = hearCadence(listener, clicks[k], ends[k], cadence, q.mode);
        EXPECT_TRUE(heard.problem.isEmpty())
            << (k == 0 ? "the question: " : "heard again: ") << heard.problem.toStdString() << " ("
            << cadence.name.toStdString() << ")\n"
            << orbelune.errors().toStdString();
        EXPECT_TRUE(heard.identified);
        for (std::size_t c = 0; c < 3; ++c)
            RecordProperty("cadence" + std::to_string(k + 1) + "chord" + std::to_string(c + 1) +
                               "Ms",
                           std::to_string(heard.lengthsMs[c]));
    }

    // The desktop's mixer names the program's own stream, with the program's icon.
    EXPECT_TRUE(mixer.contains(QStringLiteral("application.name = \"Orbelune\"")))
        << mixer.toStdString();
    EXPECT_TRUE(mixer.contains(QStringLiteral("application.icon_name = \"org.orbelune.Orbelune\"")))
        << mixer.toStdString();
    EXPECT_FALSE(mixer.contains(QStringLiteral("FluidSynth"))) << mixer.toStdString();
    EXPECT_FALSE(orbelune.errors().contains(QStringLiteral("le son est coupé")))
        << orbelune.errors().toStdString();
}

// The keyboard alone, as a student who does not reach for the mouse: N asks, the cadence is
// heard whole and told apart from every other one the exercise can play, and the digit of the
// answer heard is typed once it has ended; the series' line counts one right answer.
TEST_F(SoundEndToEnd, aQuestionAskedWithNAndAnsweredWithTheDigitOfTheCadenceHeard) {
    ASSERT_TRUE(recorder.start());
    QString window;
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(orbelune, window));

    orbelune.typeKeys(window, {QStringLiteral("n")});
    const auto pressed = MonitorRecorder::Clock::now();
    hearCadenceOf(pressed, "the key");
    recorder.stop();

    const std::optional<AskedQuestion> asked = onlyQuestion();
    ASSERT_TRUE(asked) << orbelune.errors().toStdString();
    const AskedQuestion& q = *asked;
    const CadenceNotes cadence = cadenceOf(q.mode, q.tonic, q.answer);
    const ChordListener listener(recorder.left());
    const HeardCadence heard =
        hearCadence(listener, recorder.frameAt(pressed),
                    static_cast<std::int64_t>(listener.audio().size()), cadence, q.mode);
    ASSERT_TRUE(heard.problem.isEmpty()) << heard.problem.toStdString() << "\n"
                                         << orbelune.errors().toStdString();
    ASSERT_TRUE(heard.identified) << cadence.name.toStdString();

    // 1 to 5 answer the upper row, 6 to 9 and 0 the lower one.
    orbelune.typeKeys(window, {QString::number(q.answer % 10)});
    orbelune.clickAt(window, closeButton);
    QProcess& program = orbelune.program;
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);
    QFile log(orbelune.logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << orbelune.errors().toStdString();
    const QString text = QString::fromLatin1(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Questions: 1, Justes: 1, Fausses: 0, Abandons: 0")))
        << text.toStdString() << " (" << cadence.name.toStdString() << ")";
}

// Feedback by contrast in a level of the real program: after a wrong first answer and the
// right one, the answer label names both keys, and C plays the cadence of the key first
// answered, from the same home key, then the right one, each heard whole and told apart from
// every other cadence the exercise can play.
TEST_F(SoundEndToEnd, aWrongFirstAnswerInALevelIsNamedAndHeardBesideTheRightOne) {
    ASSERT_TRUE(recorder.start());
    QString window;
    // From a major home key, every other answer of the row has a cadence from it too.
    ASSERT_NO_FATAL_FAILURE(startOnDisplay(
        orbelune, window, {QStringLiteral("--exercice"), QStringLiteral("majeurs")}));

    orbelune.typeKeys(window, {QStringLiteral("n")});
    hearCadenceOf(MonitorRecorder::Clock::now(), "the key N");
    const std::optional<AskedQuestion> asked = onlyQuestion();
    ASSERT_TRUE(asked) << orbelune.errors().toStdString();
    const AskedQuestion& q = *asked;
    const int mistaken = q.answer % 5 + 1;
    // Each answer's figure ends before the next key.
    for (const int answer : {mistaken, q.answer}) {
        orbelune.typeKeys(window, {QString::number(answer)});
        EXPECT_TRUE(recorder.waitForSoundToEnd(MonitorRecorder::Clock::now(), quiet, cadenceLimit))
            << "no figure ended after the answer " << answer;
    }
    orbelune.typeKeys(window, {QStringLiteral("c")});
    const auto pressed = MonitorRecorder::Clock::now();
    EXPECT_TRUE(recorder.waitForSoundToEnd(pressed, quiet, cadenceLimit))
        << "no cadences ended after C";
    std::this_thread::sleep_until(pressed + 2 * wholeCadence);
    recorder.stop();

    const CadenceNotes first = cadenceOf(q.mode, q.tonic, mistaken);
    const CadenceNotes right = cadenceOf(q.mode, q.tonic, q.answer);
    const ChordListener listener(recorder.left());
    const auto recorded = static_cast<std::int64_t>(listener.audio().size());
    const HeardCadence heardFirst =
        hearCadence(listener, recorder.frameAt(pressed), recorded, first, q.mode);
    ASSERT_TRUE(heardFirst.problem.isEmpty())
        << "the key first answered: " << heardFirst.problem.toStdString() << " ("
        << first.name.toStdString() << ")\n"
        << orbelune.errors().toStdString();
    EXPECT_TRUE(heardFirst.identified);
    // The right one begins once the first one's arrival chord has sounded.
    const HeardCadence heardRight = hearCadence(
        listener, heardFirst.onsets[2] + MonitorRecorder::rate / 2, recorded, right, q.mode);
    EXPECT_TRUE(heardRight.problem.isEmpty())
        << "the right one: " << heardRight.problem.toStdString() << " (" << right.name.toStdString()
        << ")\n"
        << orbelune.errors().toStdString();
    EXPECT_TRUE(heardRight.identified);

    // The label, as the program shows it: both keys, from the same home key.
    const KeyNames::Key home = KeyNames::homeKey(q.tonic, true);
    const int degree = q.answer + 1, mistakenDegree = mistaken + 1;
    const QString label =
        QStringLiteral("answer shown: %1 | Première réponse : %2, soit %3 (%4)")
            .arg(KeyNames::question(q.tonic, true, degree), romanDegree(mistakenDegree),
                 KeyNames::name(*KeyNames::newKey(home, mistakenDegree)),
                 KeyNames::relation(true, mistakenDegree));
    EXPECT_TRUE(orbelune.errors().contains(label)) << label.toStdString() << "\n"
                                                   << orbelune.errors().toStdString();

    orbelune.clickAt(window, closeButton);
    QProcess& program = orbelune.program;
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 0);
}
