/*
 * Binds the log's location and text format to a LineFile: both kinds of save encode the header and
 * the line to bytes here and hand them over together.
 */
#include "records/log/ResultsLog.h"

#include "host/UserFolders.h"
#include "records/log/ResultsLogFormat.h"

#include <QDir>

namespace {

const QString fileName = QStringLiteral("Résultats.txt");

} // namespace

ResultsLog::ResultsLog(const QString& folder, std::chrono::milliseconds lockWait,
                       LineFile::Place place)
    : file_(folder + u'/' + fileName, lockWait, place) {}

ResultsLog ResultsLog::inDocuments() {
    // The path comes from documentsAsNamed() even when documents() is empty; the Place alone then
    // tells LineFile that it cannot be used.
    return ResultsLog(defaultFolder(), std::chrono::seconds(10),
                      UserFolders::documents().isEmpty() ? LineFile::Place::Unusable
                                                         : LineFile::Place::Usable);
}

QString ResultsLog::defaultFolder() {
    return QDir::cleanPath(UserFolders::documentsAsNamed() + QStringLiteral("/Vantelis"));
}

void ResultsLog::append(const QString& line) {
    file_.append(ResultsLogFormat::encode(ResultsLogFormat::header()),
                 ResultsLogFormat::encode(line));
}

bool ResultsLog::appendOnce(const QString& line) {
    return file_.appendOnce(ResultsLogFormat::encode(ResultsLogFormat::header()),
                            ResultsLogFormat::encode(line));
}
