#pragma once

#include <QString>

#include <chrono>

// The results log: a Windows-1252 text file with CR LF after every line, whose first line is
// "Résultat des tests" when this program created it, then one line per saved series. Lines are
// only ever added; the lines already there are kept byte for byte, their line breaks made CR LF.
//
// A save never rewrites the log in place: the new content goes to a temporary file beside it,
// which is flushed to the disk and then renamed over the log, so a full disk or a crash leaves
// the former file whole. Saves of several instances of the program are serialised by a lock on
// the file ".Résultats.txt.lock" in the same folder, held from the reading to the renaming.
class ResultsLog {
public:
    // The log "Résultats.txt" in the given folder. A save waits at most lockWait for another
    // instance's save to end.
    explicit ResultsLog(const QString& folder,
                        std::chrono::milliseconds lockWait = std::chrono::seconds(10));

    // The folder "Vantelis" in the user's documents folder (XDG documents directory).
    static QString defaultFolder();

    QString path() const;

    // Adds one line at the end of the log, creating the folder and the file (with its header)
    // when they do not exist. Characters of the line that Windows-1252 cannot hold become "?".
    // Throws Error with the system's message when the file cannot be created, opened or
    // written; the log then stays exactly as it was.
    void append(const QString& line);

private:
    QString folder_;
    std::chrono::milliseconds lockWait_;
};
