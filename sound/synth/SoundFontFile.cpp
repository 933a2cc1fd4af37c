#include "sound/synth/SoundFontFile.h"

#include "sound/synth/SoundFontSubset.h"

#include <QFile>
#include <QFileInfo>

QString soundFontProblem(const QString& file) {
    const QFileInfo info(file);
    if (!info.exists())
        return QStringLiteral("la SoundFont « %1 » n'existe pas").arg(file);
    if (!info.isFile())
        return QStringLiteral("« %1 » n'est pas un fichier").arg(file);
    QFile sf(file);
    if (!sf.open(QIODevice::ReadOnly))
        return QStringLiteral("la SoundFont « %1 » ne peut être lue (%2)")
            .arg(file, info.isReadable() ? QStringLiteral("le système refuse de l'ouvrir")
                                         : QStringLiteral("pas le droit de la lire"));
    // A SoundFont is a RIFF file of the form "sfbk" (version 2, or 3 with compressed samples).
    const QByteArray head = sf.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "sfbk")
        return QStringLiteral("« %1 » n'est pas une SoundFont").arg(file);
    QString fault;
    // As the synthesizer will take it, so that a SoundFont said sound here loads.
    SoundFontSubset::of(file, &fault, 0, keysPlayed);
    if (!fault.isEmpty())
        return QStringLiteral("la SoundFont « %1 » est endommagée (%2)").arg(file, fault);
    return {};
}
