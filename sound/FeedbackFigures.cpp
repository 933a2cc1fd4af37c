// The three short figures that tell the student at once how a question went.
#include "sound/Umidi.h"

void TMidi::SignalCorrect() { PlayMelody(QStringLiteral("8687888990"), 50); }

void TMidi::SignalWrong() { PlayMelody(QStringLiteral("3433323130"), 100); }

void TMidi::SignalAbandon() {
    for (int i = 0; i < 10; ++i)
        PlayNote(static_cast<std::uint8_t>(72 + random_.draw(24)), 50);
}
