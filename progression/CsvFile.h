#pragma once

#include "host/SaveFile.h"

#include <QString>
#include <QStringList>

// A CSV file as the program's exports write it, in UTF-8: CR LF after each line, a field with a
// comma, a quote or a line break quoted ("3,7"), one that starts with =, +, -, @, a tab or a CR
// written after a single quote, so that no spreadsheet runs it as a formula. The file is replaced
// only once it is whole and on the disk, and kept whole on any failure; through a link only when
// the link is the user's own or root's; a device or a pipe is written in place (a rename would put
// a plain file in the place of /dev/null), and "-" is standard output. Every failure throws Error
// (a SaveError for the file itself) with its French text.
class CsvFile {
public:
    // Opens the file, so that one that cannot be made is told before anything is read.
    explicit CsvFile(const QString& path);

    void writeLine(const QStringList& fields);
    // Once it returns the file is saved.
    void commit() { file_.commit(); }

private:
    SaveFile file_;
};
