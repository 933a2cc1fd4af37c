/*
 * Feeds noOutputNotice lists of failures and checks the line it returns: a fixed opening, the
 * reason in parentheses, then three remedies, the same checks for each row of the table at the
 * end.
 */
#include "app/NoOutputNotice.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    // One entry per failed output; empty when there was nothing to try.
    QStringList failures;
    QString why; // what the line says between its parentheses
};

// GoogleTest finds this by argument-dependent lookup, so it stays in Case's namespace; without it
// a failure would dump the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

} // namespace

class NoOutputNotice : public testing::TestWithParam<Case> {};

// One line that gives each output's failure, or says that there was nothing to try, and the
// three ways to sound.
TEST_P(NoOutputNotice, SaysWhyAndWhatToDoInOneLine) {
    const Case& c = GetParam();
    const QString line = noOutputNotice(c.failures);
    EXPECT_FALSE(line.contains(u'\n')) << line.toStdString();
    // The closing "). " belongs to the prefix, so extra text after the expected reason fails too.
    EXPECT_TRUE(line.startsWith(QStringLiteral("pas de son, aucune sortie MIDI ne s'ouvre (") +
                                c.why + QStringLiteral("). ")))
        << line.toStdString();
    // Presence alone is checked, not the remedies' order.
    for (const char* remedy :
         {"Démarrez le serveur audio du bureau (PulseAudio ou PipeWire)",
          "installez une SoundFont General MIDI (paquet timgm6mb-soundfont)",
          "nommez une sortie avec --midi-output NOM (orbelune --list-midi-outputs les énumère)"})
        EXPECT_TRUE(line.contains(QString::fromUtf8(remedy))) << remedy;
}

// Two failures are joined by " ; ", and a line break inside one becomes a space. The
// synthesizerWithoutAudio list holds one failure: its adjacent literals concatenate. Names must be
// unique and alphanumeric, as they end the test's name.
INSTANTIATE_TEST_SUITE_P(
    Failures, NoOutputNotice,
    testing::Values(
        Case{"nothingToTry",
             {},
             "ni SoundFont General MIDI pour le synthétiseur intégré, ni port MIDI externe"},
        Case{"synthesizerWithoutAudio",
             {"FluidSynth : aucun serveur audio ne répond (Connection refused) ; ALSA : default : "
              "le périphérique audio ne s'ouvre pas (No such file or directory)"},
             "FluidSynth : aucun serveur audio ne répond (Connection refused) ; ALSA : default : "
             "le périphérique audio ne s'ouvre pas (No such file or directory)"},
        Case{"twoOutputs",
             {"FluidSynth : aucun serveur audio ne répond (x)",
              "USB Keys:USB Keys MIDI 1 20:0 : le port ne s'ouvre pas"},
             "FluidSynth : aucun serveur audio ne répond (x) ; USB Keys:USB Keys MIDI 1 20:0 : le "
             "port ne s'ouvre pas"},
        Case{"aReasonOnTwoLines",
             {"FluidSynth : une raison\nsur deux lignes"},
             "FluidSynth : une raison sur deux lignes"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
