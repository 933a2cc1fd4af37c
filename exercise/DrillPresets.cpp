/*
 * Serves the built-in drills from one list, parsed from the program's resources on first use and
 * shared by the lookups here. A command-line word is matched against that list first and is read
 * as a file only when no entry has that name. Going the other way, a drill or a record's title is
 * matched back to the list.
 */
#include "exercise/DrillPresets.h"

#include "exercise/DrillFile.h"
#include "host/Error.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace DrillPresets {

const std::vector<Preset>& all() {
    // Read once; a preset that does not read is a fault of the build, which the tests catch.
    static const std::vector<Preset> presets = [] {
        std::vector<Preset> read;
        for (const char* name : {"tous", "directs", "indirects", "majeurs", "mineurs",
                                 "renversements", "lent", "cible"}) {
            const QString file = QStringLiteral(":/exercices/%1.json").arg(QLatin1String(name));
            QFile resource(file);
            // A resource that does not open is left out; one that opens but does not parse throws,
            // and the next call starts over.
            if (!resource.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = resource.readAll();
            read.push_back({QString::fromLatin1(name), DrillFile::read(text, file), text});
        }
        return read;
    }();
    return presets;
}

namespace {

// Installed names win: "directs" gives the preset even beside a file so named, which "./directs"
// reaches. Null leaves the word to DrillFile, whose error then covers a missing "x.json".
const Preset* installed(const QString& nameOrFile) {
    for (const Preset& preset : all())
        if (preset.name == nameOrFile)
            return &preset;
    // A word that names no file and does not look like a path was meant as an installed name.
    const bool path = nameOrFile.contains(u'/') || nameOrFile.endsWith(QStringLiteral(".json"));
    if (!path && !QFileInfo::exists(nameOrFile))
        throw Error(QStringLiteral("Exercice « %1 » inconnu : ni un exercice installé (orbelune "
                                   "--liste-exercices), ni un fichier")
                        .arg(nameOrFile));
    return nullptr;
}

} // namespace

Drill chosen(const QString& nameOrFile) {
    if (const Preset* preset = installed(nameOrFile))
        return preset->drill;
    return DrillFile::load(nameOrFile);
}

QByteArray chosenText(const QString& nameOrFile) {
    if (const Preset* preset = installed(nameOrFile))
        return preset->text;
    QByteArray text = DrillFile::loadText(nameOrFile);
    // Parsed only for the Error it may throw; the drill is dropped.
    DrillFile::read(text, nameOrFile);
    return text;
}

bool isInstalled(const Drill& drill) {
    const QByteArray written = DrillFile::write(drill);
    return std::any_of(all().begin(), all().end(), [&written](const Preset& preset) {
        // Both sides are rewritten, so the layout of a preset's own text does not matter.
        return DrillFile::write(preset.drill) == written;
    });
}

std::optional<Drill> recorded(const QString& title, int mode) {
    const std::optional<ChordTables> tables = knownTables(mode);
    if (!tables)
        return std::nullopt;
    for (const Preset& preset : all())
        if (preset.drill.name == title && preset.drill.tables == *tables)
            return preset.drill;
    return Drill::standard(*tables);
}

} // namespace DrillPresets
