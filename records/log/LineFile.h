#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// A file of lines that only grows, each line followed by CR LF; the lines already there are kept
// byte for byte, their line breaks made CR LF.
//
// A save never rewrites the file in place: the new content goes to a temporary file beside it,
// which is flushed to the disk and then renamed over the file, so a full disk or a crash leaves
// the former file whole. Saves of several instances of the program are serialised by a lock on
// the file "." + its name + ".lock" in the same folder, held from the reading to the renaming.
//
// The folder may be open to other users: a link in the file's place is followed only when it is
// this user's own or root's, and a lock file that is not a plain file (a link, a pipe) makes
// the save fail at once rather than write, or wait, where another user chose.
class LineFile {
public:
    // Whether the file may be created where its path says. A file without a usable place (no
    // home folder to put it in) is never created: every save fails naming that path.
    enum class Place { Usable, Unusable };

    // A save waits at most lockWait for another instance's save to end.
    explicit LineFile(const QString& path,
                      std::chrono::milliseconds lockWait = std::chrono::seconds(10),
                      Place place = Place::Usable);

    const QString& path() const { return path_; }

    // Adds the line (without its line break) at the end of the file, creating its folder and
    // the file when they do not exist; a file created so begins with the header line. Throws
    // Error with the system's message when the file cannot be created, opened or written
    // ("Ne peut créer le fichier …", "Ne peut ouvrir le fichier …", "Erreur d'écriture dans
    // le flux"); the file then stays exactly as it was.
    void append(const QByteArray& header, const QByteArray& line);
    // The same, unless a line of the file is that line already; false then, and the file stays
    // as it was. For a line that may have been added by a save that did not live to say so.
    bool appendOnce(const QByteArray& header, const QByteArray& line);

private:
    enum class Repeat { Allowed, Refused };
    bool save(const QByteArray& header, const QByteArray& line, Repeat repeat);

    QString path_;
    std::chrono::milliseconds lockWait_;
    Place place_;
};
