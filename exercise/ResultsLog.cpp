#include "ResultsLog.h"

#include "Error.h"
#include "UserFolders.h"

#include <QDir>

#include <algorithm>
#include <cerrno>

#include <iconv.h>

namespace {

// What iconv_open gives when it fails: the handle -1, as its manual says.
// NOLINTNEXTLINE(performance-no-int-to-ptr)
const iconv_t failedIconv = reinterpret_cast<iconv_t>(-1);

const QString fileName = QStringLiteral("Résultats.txt");
const QString header = QStringLiteral("Résultat des tests");

// The text in Windows-1252; each character the code page cannot hold becomes "?". Characters
// written as a letter and a combining accent are composed first, so "é" stays one byte.
QByteArray windows1252(const QString& text) {
    const QByteArray utf8 = text.normalized(QString::NormalizationForm_C).toUtf8();
    const iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
    if (cd == failedIconv)
        throw Error(QStringLiteral("Erreur d'écriture dans le flux"));
    // One byte comes out for every character, and every character takes at least one byte in.
    QByteArray out(utf8.size(), Qt::Uninitialized);
    char* in = const_cast<char*>(utf8.constData());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    bool failed = false;
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
        if (errno != EILSEQ && errno != EINVAL) {
            failed = true;
            break;
        }
        *o++ = '?';
        --outLeft;
        const auto lead = static_cast<unsigned char>(*in);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::size_t skipped = std::min(length, inLeft);
        in += skipped;
        inLeft -= skipped;
    }
    iconv_close(cd);
    if (failed)
        throw Error(QStringLiteral("Erreur d'écriture dans le flux"));
    out.truncate(o - out.data());
    return out;
}

} // namespace

ResultsLog::ResultsLog(const QString& folder, std::chrono::milliseconds lockWait,
                       LineFile::Place place)
    : file_(folder + u'/' + fileName, lockWait, place) {}

ResultsLog ResultsLog::inDocuments() {
    return ResultsLog(defaultFolder(), std::chrono::seconds(10),
                      UserFolders::documents().isEmpty() ? LineFile::Place::Unusable
                                                         : LineFile::Place::Usable);
}

QString ResultsLog::defaultFolder() {
    return QDir::cleanPath(UserFolders::documentsAsNamed() + QStringLiteral("/Vantelis"));
}

void ResultsLog::append(const QString& line) {
    file_.append(windows1252(header), windows1252(line));
}

bool ResultsLog::appendOnce(const QString& line) {
    return file_.appendOnce(windows1252(header), windows1252(line));
}
