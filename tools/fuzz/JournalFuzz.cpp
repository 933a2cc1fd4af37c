// The journal of a running series as the next start finds it, whatever the program that died
// left in it: the record read, then the whole recovery, through the files, into a results log
// of its own (one folder in memory per run, emptied after each input). Beyond crashes: a record
// read must read back the same once written again, since the recovery writes it with its line
// before it adds that line to the log, and a program that dies then leaves that text for the
// start after; the journal is gone once recovered, whether it became a line or not; and the
// series is one line of the log, which the log's reader reads back as that series.
//     bash scripts/fuzz journal SECONDS
#include "records/journal/SeriesRecord.h"
#include "records/journal/SeriesRecovery.h"
#include "records/log/ResultsLog.h"
#include "records/log/ResultsLogReader.h"

#include "host/Error.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString journals;
QString logFolder;

void fail(const char* what, const QByteArray& text) {
    std::fprintf(stderr, "%s:\n%s\n", what, text.constData());
    std::abort();
}

// The log holds its header and the series' one line; and a line that the recovery wrote itself
// reads back as that series, to reach the progression window and the class server.
void checkLogged(const SeriesRecord& record, const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("the recovered series is not in the log", text);
    const QByteArray bytes = file.readAll();
    if (bytes.count("\r\n") != 2 || bytes.count('\r') != 2 || bytes.count('\n') != 2)
        fail("the recovered series is not one line of the log", text);
    // A drill's line names the drill, which the log's reader takes for no mode: the history
    // alone keeps that series.
    if (!record.pendingLine.isEmpty() || !record.figures.drill.isEmpty())
        return;
    const LoggedSeries logged = ResultsLogReader(DateOrder::MonthDayYear).read(path);
    const SeriesFigures& f = record.figures;
    if (logged.series.size() != 1 || logged.skipped != 0)
        fail("the line of the recovered series cannot be read back", bytes);
    const SeriesSummary& s = logged.series.front();
    if (s.mode != f.mode || s.questions != f.questions || s.right != f.justes ||
        s.wrong != f.fausses || s.abandons != f.abandons ||
        s.grade.has_value() != (f.notesur20 != 21))
        fail("the line of the recovered series reads back as another series", bytes);
}

// The recovery says on the log's category what it removed; thousands of times a second here.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory when the machine offers it: each input is a few files made and removed. A job
    // of a run in fork mode ends without its destructors: the folders of processes gone are
    // removed here, each named by its process.
    const QString shared = QStringLiteral("/dev/shm");
    const QString parent = QFileInfo(shared).isWritable() ? shared : QDir::tempPath();
    const QString prefix = QStringLiteral("orbelune-journal-fuzz-");
    for (const QString& left : QDir(parent).entryList({prefix + u'*'}, QDir::Dirs))
        if (const int process = left.mid(prefix.size()).toInt();
            process > 0 && kill(process, 0) != 0)
            QDir(parent + u'/' + left).removeRecursively();
    const QString place =
        parent + u'/' + prefix + QString::number(QCoreApplication::applicationPid());
    journals = place + QStringLiteral("/journals");
    logFolder = place + QStringLiteral("/log");
    if (!QDir().mkpath(journals) || !QDir().mkpath(logFolder))
        std::abort();
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<SeriesRecord> record = SeriesRecord::read(text);
    if (record) {
        const QByteArray written = record->text();
        const std::optional<SeriesRecord> again = SeriesRecord::read(written);
        if (!again)
            fail("a record read does not read back once written", written);
        if (again->text() != written)
            fail("a record read reads back another once written", written);
    }

    QFile journal(journals + QStringLiteral("/fuzz.journal"));
    if (!journal.open(QIODevice::WriteOnly) || journal.write(text) != text.size())
        std::abort();
    journal.close();
    ResultsLog log(logFolder);
    int kept = 0;
    try {
        SeriesRecovery::recover(journals, log, QStringLiteral(","),
                                [&kept](const SeriesRecord&) { ++kept; });
    } catch (const Error& error) {
        fail("the recovery failed", error.message().toUtf8());
    }
    if (kept != (record ? 1 : 0))
        fail("the series was handed over another number of times", text);
    if (!QDir(journals).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        fail("the recovery left files behind", text);
    if (record)
        checkLogged(*record, log.path(), text);
    QFile::remove(log.path());
    return 0;
}
