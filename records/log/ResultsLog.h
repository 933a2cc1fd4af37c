#pragma once

#include "records/log/LineFile.h"

#include <QString>

#include <chrono>

// The results log: a Windows-1252 text file with CR LF after every line, whose first line is
// "Résultat des tests" when this program created it, then one line per saved series. Lines are
// only ever added (see LineFile for how a save keeps what is stored).
class ResultsLog {
public:
    // The log "Résultats.txt" in the given folder. A save waits at most lockWait for another
    // instance's save to end.
    explicit ResultsLog(const QString& folder,
                        std::chrono::milliseconds lockWait = std::chrono::seconds(10),
                        LineFile::Place place = LineFile::Place::Usable);

    // The log in its default folder. Without a usable home folder, or with a documents folder
    // that resolves to the root of the file system, the log is never created: each save fails
    // naming the path it would have had.
    static ResultsLog inDocuments();
    // The folder "Vantelis" in the user's documents folder (XDG documents directory).
    static QString defaultFolder();

    QString path() const { return file_.path(); }

    // Adds one line at the end of the log, creating the folder and the file (with its header)
    // when they do not exist. Characters of the line that Windows-1252 cannot hold become "?".
    // Throws Error with the system's message when the file cannot be created, opened or
    // written; the log then stays exactly as it was.
    void append(const QString& line);
    // The same, unless the log holds that line already (a save that did not live to say that
    // it had added it); false then.
    bool appendOnce(const QString& line);

private:
    LineFile file_;
};
