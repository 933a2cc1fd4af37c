#pragma once

#include "exercise/Drill.h"

#include <QByteArray>
#include <QString>

// A drill as a file a teacher reads and writes: a JSON object, UTF-8, of format version 1 (the
// README describes it with an example). It is read strictly: a field it does not know, a value
// of the wrong kind or out of range, an answer the chord tables cannot play, an empty list of
// answers or of tonics, or bytes that are not UTF-8 throw Error, one French line that names the
// file and what is wrong. Nothing of such a file is ever played.
namespace DrillFile {

// The drill that these bytes describe; `file` names them in the error.
Drill read(const QByteArray& bytes, const QString& file);
// The drill in the file at that path.
Drill load(const QString& path);
// The bytes of the file at that path, as `load` reads them before it reads the drill: throws
// Error for a file missing, unreadable or larger than a drill file may be.
QByteArray loadText(const QString& path);
// The drill as a file of this format, every field written: what read() takes back as the same
// drill. The history keeps it so, to hear a teacher's drill again where the file is not.
QByteArray write(const Drill& drill);

} // namespace DrillFile
