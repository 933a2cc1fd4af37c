// The questions as CSV: the header, the quoting, every column of every question, and the files
// that cannot be written.
#include "progression/CsvExport.h"

#include "records/history/History.h"
#include "records/history/HistoryRecorder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HistoryFile.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

struct CsvExport : ::testing::Test, HistoryFile {
    QString csv = folder.filePath(QStringLiteral("questions.csv"));
};

} // namespace

TEST_F(CsvExport, EveryQuestionInTheOrderAskedWithItsWrongAnswersQuoted) {
    History history(path);
    HistoryRecorder recorder(history);
    recorder.seriesStarted(at(9, 0, 0));
    recorder.questionAsked(at(9, 0, 10), 1, 47, true, 3);
    recorder.questionSettled(true, 4);
    recorder.questionAsked(at(9, 0, 30), 1, 52, false, 8);
    recorder.replayed();
    recorder.wrongAnswer(7);
    recorder.wrongAnswer(10);
    recorder.questionSettled(false, 12);
    recorder.questionAsked(at(9, 1, 0), 1, 40, true, 1);
    recorder.wrongAnswer(5);
    recorder.seriesEnded(at(9, 2, 0), SeriesTotals{1, 3, 1, 3, 1, 16, 4.0});
    // Asked earlier, though written later: another program's series, say.
    recorder.seriesStarted(at(8, 0, 0));
    recorder.questionAsked(at(8, 0, 5), 2, 54, false, 10);
    recorder.questionSettled(true, 2);
    recorder.seriesEnded(at(8, 1, 0), SeriesTotals{2, 1, 1, 0, 0, 2, 20.0});

    EXPECT_EQ(exportQuestionsCsv(history, csv), std::nullopt);
    EXPECT_EQ(bytesOf(csv), "asked_at,series_id,mode,tonic,major,expected,wrong_answers,outcome,"
                            "reflection_s,replays\r\n"
                            "2024-12-14T08:00:05+01:00,2,2,54,0,10,,right,2,0\r\n"
                            "2024-12-14T09:00:10+01:00,1,1,47,1,3,,right,4,0\r\n"
                            "2024-12-14T09:00:30+01:00,1,1,52,0,8,\"7,10\",abandoned,12,1\r\n"
                            "2024-12-14T09:01:00+01:00,1,1,40,1,1,5,open,,0\r\n");
}

TEST_F(CsvExport, EmptyHistoryGivesTheHeaderAlone) {
    History history(path);
    EXPECT_EQ(exportQuestionsCsv(history, csv), std::nullopt);
    EXPECT_EQ(bytesOf(csv), "asked_at,series_id,mode,tonic,major,expected,wrong_answers,outcome,"
                            "reflection_s,replays\r\n");
}

TEST_F(CsvExport, FileThatCannotBeWrittenIsToldAndAnyFormerOneKept) {
    History history(path);
    const QString nowhere = folder.filePath(QStringLiteral("absent/questions.csv"));
    EXPECT_EQ(exportQuestionsCsv(history, nowhere),
              QStringLiteral("Ne peut créer le fichier ") + nowhere);
    EXPECT_FALSE(QFile::exists(nowhere));
    EXPECT_EQ(exportQuestionsCsv(history, folder.path()),
              QStringLiteral("Ne peut créer le fichier ") + folder.path());
}

TEST_F(CsvExport, HistoryThatCannotBeReadIsToldAndTheFormerFileKept) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(exec({"CREATE TABLE lessons(id INTEGER PRIMARY KEY)", "PRAGMA user_version = 9"}));
    QFile former(csv);
    ASSERT_TRUE(former.open(QIODevice::WriteOnly));
    former.write("former\r\n");
    former.close();

    testing::internal::CaptureStderr();
    History history(path);
    const std::optional<QString> failure = exportQuestionsCsv(history, csv);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(failure, QStringLiteral("L'historique %1 ne peut être lu : il vient d'une version "
                                      "plus récente d'Orbelune.")
                           .arg(path));
    EXPECT_EQ(bytesOf(csv), "former\r\n");
}
