// The SoundFont's loading path as the program takes any file: the check made before the window
// opens, then, for a file it lets through, the synthesizer loaded as the sound's thread loads it
// (the piano taken apart, and brought to its loudness by chords played on it). The input lies
// in a file in memory, which both our reading and FluidSynth's open by name.
//     bash scripts/fuzz soundfont SECONDS
#include "sound/synth/EmbeddedSynth.h"
#include "sound/synth/SoundFontFile.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

int memoryFile = -1;
QString memoryFileName;

// The checks and FluidSynth say why a file is refused, thousands of times a second.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    memoryFile = memfd_create("soundfont", 0);
    if (memoryFile < 0)
        std::abort();
    memoryFileName = QStringLiteral("/proc/self/fd/%1").arg(memoryFile);
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(memoryFile, 0) != 0 ||
        pwrite(memoryFile, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    if (!soundFontProblem(memoryFileName).isEmpty())
        return 0;
    // Loading brings the piano to its loudness: it plays chords low, in the middle and high.
    EmbeddedSynth::load(memoryFileName, EmbeddedSynth::Time(0));
    return 0;
}
