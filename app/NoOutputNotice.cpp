/*
 * Puts the outputs' failures, or a fixed cause when there are none, into one sentence that ends
 * with the remedies.
 */
#include "app/NoOutputNotice.h"

QString noOutputNotice(const QStringList& failures) {
    // simplified() turns line breaks inside a failure into spaces, which keeps the notice on one
    // line.
    const QString why = failures.isEmpty()
                            ? QStringLiteral("ni SoundFont General MIDI pour le synthétiseur "
                                             "intégré, ni port MIDI externe")
                            : failures.join(QStringLiteral(" ; ")).simplified();
    // Begins with "pas de son," and not "pas de son : ", so SoundNotifications::noticeFor gives
    // nothing for it.
    return QStringLiteral("pas de son, aucune sortie MIDI ne s'ouvre (%1). Démarrez le serveur "
                          "audio du bureau (PulseAudio ou PipeWire), installez une SoundFont "
                          "General MIDI (paquet timgm6mb-soundfont) ou nommez une sortie avec "
                          "--midi-output NOM (orbelune --list-midi-outputs les énumère).")
        .arg(why);
}
