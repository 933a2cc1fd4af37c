#pragma once

#include <QString>

// The results log: a Windows-1252 text file with CR LF after every line, whose first line is
// "Résultat des tests" when this program created it, then one line per saved series. Lines are
// only ever added; the lines already there are kept byte for byte.
class ResultsLog {
public:
    // The log "Résultats.txt" in the given folder.
    explicit ResultsLog(const QString& folder);

    // The folder "Vantelis" in the user's documents folder (XDG documents directory).
    static QString defaultFolder();

    QString path() const;

    // Adds one line at the end of the log, creating the folder and the file (with its header)
    // when they do not exist. Throws Error with the system's message when the file cannot be
    // created, opened or written; the log then stays exactly as it was.
    void append(const QString& line);

private:
    QString folder_;
};
