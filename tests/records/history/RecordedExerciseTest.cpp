// The history as the exercise itself writes it: a scripted series played through the exercise's
// handlers, without a window, leaves one row per question and one for the series, with what
// was answered, heard again, given up or left open.
#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"
#include "tests/support/HistoryFile.h"
#include "tests/support/Rig.h"

#include <gtest/gtest.h>

// Readable QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The answer number that is not the right one, for a wrong click.
int wrongFor(int answer) { return answer % 10 + 1; }

} // namespace

TEST(HistoryRecorder, AScriptedSeriesLeavesItsQuestionsAndItsSeries) {
    HistoryFile file;
    std::vector<int> expected;
    {
        History history(file.path);
        HistoryRecorder kept(history);
        Rig rig;
        rig.exercise.observe(kept);
        rig.started();
        const auto ask = [&] {
            rig.click("BitBtn1");
            expected.push_back(rig.state().reponse);
        };
        ask(); // right at once, 7 seconds after its cadence
        rig.clock.advance(7000);
        rig.exercise.jugement(rig.state().reponse);
        ask(); // wrong, then right
        rig.exercise.jugement(wrongFor(rig.state().reponse));
        rig.exercise.jugement(rig.state().reponse);
        ask(); // heard again twice (4.5 s each, reflection), then given up
        rig.click("BitBtn4");
        rig.click("BitBtn4");
        rig.click("BitBtn3");
        ask(); // left open when the series ends
        rig.exercise.jugement(wrongFor(rig.state().reponse));
        rig.click("Barmezro1");
        ASSERT_TRUE(history.waitForWrites());
    }
    const auto text = [](int n) { return QString::number(n); };
    const QStringList questions = file.rows(QStringLiteral(
        "SELECT expected, wrong_answers, outcome, reflection_s, replays FROM questions "
        "ORDER BY id"));
    EXPECT_EQ(questions, (QStringList{text(expected[0]) + QStringLiteral("||right|7|0"),
                                      text(expected[1]) + u'|' + text(wrongFor(expected[1])) +
                                          QStringLiteral("|right|0|0"),
                                      text(expected[2]) + QStringLiteral("||abandoned|9|2"),
                                      text(expected[3]) + u'|' + text(wrongFor(expected[3])) +
                                          QStringLiteral("|open|NULL|0")}));
    EXPECT_EQ(file.rows(QStringLiteral(
                  "SELECT mode, questions, \"right\", wrong, abandons, reflection_s, grade IS NULL "
                  "FROM series")),
              QStringList{QStringLiteral("1|4|2|2|1|16|0")});
    EXPECT_EQ(file.rows(QStringLiteral("SELECT COUNT(*) FROM questions q JOIN series s ON "
                                       "q.series_id = s.id")),
              QStringList{QStringLiteral("4")});
}
