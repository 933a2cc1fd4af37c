#pragma once

#include "exercise/Drill.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The drills installed with the program, for the levels a school uses: each a drill file
// (exercise/drills/), built into the program, known by a short name ("directs").
namespace DrillPresets {

struct Preset {
    QString name; // what `orbelune --exercice` takes
    Drill drill;
    QByteArray text; // its drill file, as installed
};

// Every installed drill, the exercise as it always was ("tous") first.
const std::vector<Preset>& all();

// The drill that a command line names: an installed drill's short name, or else the path of a
// drill file. Throws Error, one French line, for a name that is neither or a file that is wrong.
Drill chosen(const QString& nameOrFile);

// The same drill as its file's text, checked as `chosen` checks it: an installed drill's file,
// or the bytes of the file named.
QByteArray chosenText(const QString& nameOrFile);

// Whether the drill is one of them, in every field.
bool isInstalled(const Drill& drill);

// The drill a record's question was asked in, to hear it again as it was asked: the installed
// drill of that title on the record's chord tables; or else, for a record that names none or a
// drill not installed here (a teacher's file), the exercise as it always was in the record's
// mode. None for a mode of no chord tables (a damaged record's).
std::optional<Drill> recorded(const QString& title, int mode);

} // namespace DrillPresets
