#include "sound/synth/SoundFontSubset.h"

#include "host/LoggingCategories.h"
#include "sound/synth/FluidSynthLibrary.h"

#include <fluidsynth.h>

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// The records of a SoundFont's descriptions and their sizes in bytes. Every list ends with a
// terminal record.
constexpr int presetSize = 38;     // phdr: name[20], program, bank, first bag, 3 × u32
constexpr int bagSize = 4;         // pbag, ibag: first generator, first modulator
constexpr int modulatorSize = 10;  // pmod, imod
constexpr int generatorSize = 4;   // pgen, igen: operator, amount
constexpr int instrumentSize = 22; // inst: name[20], first bag
constexpr int sampleSize = 46;     // shdr: name[20], start, end, loop start, loop end, ...

// The generators that name another record.
constexpr std::uint16_t instrumentGenerator = 41;
constexpr std::uint16_t sampleGenerator = 53;
// The generator of the keys a zone sounds for: its lowest key in the low byte, its highest in
// the high one.
constexpr std::uint16_t keyRangeGenerator = 43;

// The generators that tune the piano, and the range each may take, in semitones or cents, in an
// instrument and as a preset's offset. Past them a key may play its sample millions of times
// faster than recorded: the synthesizer, which does not bound them, then takes seconds to render
// a block of a few milliseconds, which nothing can interrupt.
struct Tuning {
    std::uint16_t generator;
    std::int16_t lowest, highest;
};
constexpr Tuning instrumentTunings[] = {
    {51, -120, 120}, // coarse tune, semitones
    {52, -99, 99},   // fine tune, cents
    {56, 0, 1200},   // scale tuning, cents per key
};
constexpr Tuning presetTunings[] = {
    {51, -120, 120},
    {52, -99, 99},
    {56, -1200, 1200},
};
// Sample types: compressed samples count in bytes of the sample chunk, others in 16-bit
// points followed by 46 guard points.
constexpr std::uint16_t compressedSample = 0x10;
constexpr std::int64_t guardPoints = 46;
// The left, right or linked part of a sample made of several (a stereo piano).
constexpr std::uint16_t linkedSamples = 0x2 | 0x4 | 0x8;
// A sample that lies in a sound card's memory, not in the file: the synthesizer leaves it silent.
constexpr std::uint16_t romSample = 0x8000;

std::uint16_t u16(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<std::uint16_t>(data.constData() + at);
}
std::uint32_t u32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<std::uint32_t>(data.constData() + at);
}
void setU16(QByteArray& data, qsizetype at, std::uint32_t value) {
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(value), data.data() + at);
}
void setU32(QByteArray& data, qsizetype at, std::int64_t value) {
    qToLittleEndian<std::uint32_t>(static_cast<std::uint32_t>(value), data.data() + at);
}

QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray out(id, 4);
    out.append(4, '\0');
    setU32(out, 4, body.size());
    out += body;
    if (body.size() % 2)
        out += '\0';
    return out;
}

// A list of fixed-size records.
struct Records {
    QByteArray data;
    int size;
    qsizetype count() const { return data.size() / size; }
    QByteArray at(qsizetype k) const { return data.mid(k * size, size); }
};

// The form of a SoundFont: "RIFF", its size, "sfbk", then lists ("LIST", size, type: INFO,
// sdta, pdta), each a run of chunks. Nothing nests deeper: a list inside a list is one more
// chunk, never read. A SoundFont's lists hold a dozen chunks or so; far more is not one.
constexpr int chunksAtMost = 256;
// Every record of the descriptions is named by a 16-bit index, the terminal one included.
constexpr qint64 recordsAtMost = 65536;
// The texts kept from the INFO list, each at most 256 bytes as the format says.
constexpr qint64 infoTextAtMost = 256;

std::optional<QByteArray> readAt(QFile& file, qint64 at, qint64 count) {
    if (!file.seek(at))
        return std::nullopt;
    QByteArray bytes = file.read(count);
    if (bytes.size() != count)
        return std::nullopt;
    return bytes;
}

// Where a chunk's body lies in the file.
struct Place {
    qint64 at;
    qint64 size;
};

// The chunks of the file's lists by identifier, every size checked against the list that holds
// it and the list's against the file: reading stops at the first fault, said in French.
struct Chunks {
    std::map<QByteArray, Place> places;

    QString read(QFile& file, qint64 end) {
        int count = 0;
        for (qint64 at = 12; at + 8 <= end;) {
            const std::optional<QByteArray> head = readAt(file, at, std::min<qint64>(12, end - at));
            if (!head)
                return QStringLiteral("fichier illisible");
            const qint64 size = u32(*head, 4);
            if (size > end - at - 8)
                return QStringLiteral("un bloc dépasse la fin du fichier");
            if (!head->startsWith("LIST") || size < 4)
                return QStringLiteral("un bloc hors des listes d'une SoundFont");
            const qint64 listEnd = at + 8 + size;
            for (qint64 in = at + 12; in + 8 <= listEnd;) {
                if (++count > chunksAtMost)
                    return QStringLiteral("bien plus de blocs qu'une SoundFont n'en a");
                const std::optional<QByteArray> chunk = readAt(file, in, 8);
                if (!chunk)
                    return QStringLiteral("fichier illisible");
                const qint64 length = u32(*chunk, 4);
                if (length > listEnd - in - 8)
                    return QStringLiteral("un bloc dépasse la liste qui le contient");
                places[chunk->left(4)] = {in + 8, length};
                in += 8 + length + length % 2;
            }
            if (++count > chunksAtMost)
                return QStringLiteral("bien plus de blocs qu'une SoundFont n'en a");
            at = listEnd + size % 2;
        }
        return {};
    }
};

// Builds the subset's descriptions: the kept records, their indices renumbered.
class Builder {
public:
    std::map<QByteArray, Records> in;
    QByteArray phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    std::vector<std::uint16_t> samples; // the original indices of the kept samples
    bool tunedPastSense = false;
    KeyRange keys;

    // A preset kept, by its index in the whole, and the program it has in the subset's bank 0.
    struct Kept {
        qsizetype preset;
        int program;
    };

    bool take(const std::vector<Kept>& kept) {
        const Records& presets = in["phdr"];
        qsizetype bags = 0;
        for (const auto& [preset, program] : kept) {
            if (preset + 1 >= presets.count())
                return false;
            QByteArray record = presets.at(preset);
            setU16(record, 20, static_cast<std::uint32_t>(program));
            setU16(record, 22, 0);
            setU16(record, 24, static_cast<std::uint32_t>(pbag.size() / bagSize));
            phdr += record;
            bags = copyBags("pbag", "pgen", "pmod", u16(presets.data, preset * 38 + 24),
                            u16(presets.data, (preset + 1) * 38 + 24), pbag, pgen, pmod,
                            instrumentGenerator, instruments_);
            if (bags < 0)
                return false;
        }
        phdr += terminal("EOP", presetSize, 24, bags);
        pbag += bagRecord(pgen.size() / generatorSize, pmod.size() / modulatorSize);
        pgen += QByteArray(generatorSize, '\0');
        pmod += QByteArray(modulatorSize, '\0');

        // The instruments, in the order the preset names them; each names its samples.
        const Records& instruments = in["inst"];
        for (std::size_t k = 0; k < instrumentOrder_.size(); ++k) {
            const qsizetype i = instrumentOrder_[k];
            if (i + 1 >= instruments.count())
                return false;
            QByteArray own = instruments.at(i);
            setU16(own, 20, ibag.size() / bagSize);
            inst += own;
            if (copyBags("ibag", "igen", "imod", u16(instruments.data, i * 22 + 20),
                         u16(instruments.data, (i + 1) * 22 + 20), ibag, igen, imod,
                         sampleGenerator, samples_) < 0)
                return false;
        }
        inst += terminal("EOI", instrumentSize, 20, ibag.size() / bagSize);
        ibag += bagRecord(igen.size() / generatorSize, imod.size() / modulatorSize);
        igen += QByteArray(generatorSize, '\0');
        imod += QByteArray(modulatorSize, '\0');
        return keepLinkedSamples();
    }

private:
    // Copies bags [first, last) and their generators and modulators, renumbering what the
    // generator `naming` names in `kept`. The number of bags copied so far, or -1.
    qsizetype copyBags(const char* bagList, const char* generatorList, const char* modulatorList,
                       qsizetype first, qsizetype last, QByteArray& bags, QByteArray& generators,
                       QByteArray& modulators, std::uint16_t naming,
                       std::map<std::uint16_t, std::uint16_t>& kept) {
        const Records& inBags = in[bagList];
        const Records& inGenerators = in[generatorList];
        const Records& inModulators = in[modulatorList];
        if (first > last || last >= inBags.count())
            return -1;
        for (qsizetype b = first; b < last; ++b) {
            const qsizetype g0 = u16(inBags.data, b * 4), g1 = u16(inBags.data, (b + 1) * 4);
            const qsizetype m0 = u16(inBags.data, b * 4 + 2),
                            m1 = u16(inBags.data, (b + 1) * 4 + 2);
            if (g0 > g1 || g1 > inGenerators.count() || m0 > m1 || m1 > inModulators.count())
                return -1;
            if (naming == sampleGenerator && !keptInInstrument(inGenerators, g0, g1, b == first))
                continue;
            bags += bagRecord(generators.size() / generatorSize, modulators.size() / modulatorSize);
            for (qsizetype g = g0; g < g1; ++g) {
                QByteArray generator = inGenerators.at(g);
                for (const Tuning& tuning :
                     naming == instrumentGenerator ? presetTunings : instrumentTunings) {
                    const auto amount = static_cast<std::int16_t>(u16(generator, 2));
                    if (u16(generator, 0) == tuning.generator &&
                        (amount < tuning.lowest || amount > tuning.highest))
                        tunedPastSense = true;
                }
                if (u16(generator, 0) == naming)
                    setU16(generator, 2, keep(u16(generator, 2), kept, naming));
                generators += generator;
            }
            modulators += inModulators.data.mid(m0 * modulatorSize, (m1 - m0) * modulatorSize);
        }
        return bags.size() / bagSize;
    }

    // Whether an instrument's zone is kept. One whose sample sounds only for keys outside those
    // kept is left out with its sample, as no note played can choose it: its key range is the
    // zone's first generator, the only place where the synthesizer reads one. A zone without a
    // sample is the instrument's global zone when it comes first; anywhere else the synthesizer
    // discards it, and so does the subset, lest it come first once the zones before it are left
    // out.
    bool keptInInstrument(const Records& inGenerators, qsizetype g0, qsizetype g1,
                          bool firstZone) const {
        bool hasSample = false;
        for (qsizetype g = g0; g < g1; ++g)
            hasSample = hasSample || u16(inGenerators.data, g * generatorSize) == sampleGenerator;
        if (!hasSample)
            return firstZone;
        if (g0 == g1 || u16(inGenerators.data, g0 * generatorSize) != keyRangeGenerator)
            return true;
        const auto lowest = static_cast<unsigned char>(inGenerators.data[g0 * generatorSize + 2]);
        const auto highest = static_cast<unsigned char>(inGenerators.data[g0 * generatorSize + 3]);
        return keys.meets(lowest, highest);
    }

    std::uint16_t keep(std::uint16_t original, std::map<std::uint16_t, std::uint16_t>& kept,
                       std::uint16_t naming) {
        const auto [place, added] = kept.emplace(original, static_cast<std::uint16_t>(kept.size()));
        if (added)
            (naming == instrumentGenerator ? instrumentOrder_ : samples).push_back(original);
        return place->second;
    }

    // The other parts of a stereo sample come along, so that every link still points home.
    bool keepLinkedSamples() {
        const Records& headers = in["shdr"];
        for (std::size_t k = 0; k < samples.size(); ++k) {
            if (samples[k] + 1 >= headers.count())
                return false;
            const qsizetype at = samples[k] * qsizetype{sampleSize};
            if (u16(headers.data, at + 44) & linkedSamples)
                keep(u16(headers.data, at + 42), samples_, sampleGenerator);
        }
        return true;
    }

    static QByteArray bagRecord(qsizetype generator, qsizetype modulator) {
        QByteArray record(bagSize, '\0');
        setU16(record, 0, static_cast<std::uint32_t>(generator));
        setU16(record, 2, static_cast<std::uint32_t>(modulator));
        return record;
    }
    static QByteArray terminal(const char* name, int size, int indexAt, qsizetype index) {
        QByteArray record(size, '\0');
        std::memcpy(record.data(), name, std::strlen(name));
        setU16(record, indexAt, static_cast<std::uint32_t>(index));
        return record;
    }

    std::map<std::uint16_t, std::uint16_t> instruments_;
    std::vector<std::uint16_t> instrumentOrder_;
    std::map<std::uint16_t, std::uint16_t> samples_;
};

// The descriptions of the SoundFont's presets, instruments and samples, into the builder; the
// fault found, if any. Each list is read only once its size is known to be one of the format.
QString readDescriptions(QFile& sf, const Chunks& chunks, Builder& builder) {
    const std::pair<const char*, int> lists[] = {
        {"phdr", presetSize},    {"pbag", bagSize},        {"pmod", modulatorSize},
        {"pgen", generatorSize}, {"inst", instrumentSize}, {"ibag", bagSize},
        {"imod", modulatorSize}, {"igen", generatorSize},  {"shdr", sampleSize}};
    for (const auto& [id, size] : lists) {
        const auto at = chunks.places.find(QByteArray(id));
        if (at == chunks.places.end())
            return QStringLiteral("il y manque la liste %1").arg(QLatin1String(id));
        if (at->second.size % size || at->second.size < size ||
            at->second.size / size > recordsAtMost)
            return QStringLiteral("la liste %1 n'a pas une taille possible").arg(QLatin1String(id));
        const std::optional<QByteArray> data = readAt(sf, at->second.at, at->second.size);
        if (!data)
            return QStringLiteral("fichier illisible");
        builder.in[id] = {*data, size};
    }
    return {};
}

// The preset of bank 0 and that General MIDI program; none in a SoundFont without one.
std::optional<qsizetype> presetOf(const Records& presets, int program) {
    for (qsizetype k = 0; k + 1 < presets.count(); ++k)
        if (u16(presets.data, k * presetSize + 20) == program &&
            u16(presets.data, k * presetSize + 22) == 0)
            return k;
    return std::nullopt;
}

// The presets the subset keeps: the one a channel plays by default, bank 0, program 0 (in a
// SoundFont without one, its first preset), as the subset's program 0; and that other program
// at its own number, when the SoundFont has it.
std::vector<Builder::Kept> keptPresets(const Records& presets, int program) {
    std::vector<Builder::Kept> kept = {{presetOf(presets, 0).value_or(0), 0}};
    if (program != 0)
        if (const std::optional<qsizetype> other = presetOf(presets, program))
            kept.push_back({*other, program});
    return kept;
}

std::atomic<bool> abandoned{false};

// The synthesizer reads the whole sample data of the subset in one call, which may be hundreds
// of megabytes: it is read in slices, so that the program's end stops it within one.
constexpr qint64 readSlice = qint64{1} << 20;

bool readSliced(QFile& original, qint64 at, char* to, qint64 count) {
    if (!original.seek(at))
        return false;
    for (qint64 done = 0; done < count; done += readSlice) {
        const qint64 length = std::min(readSlice, count - done);
        if (abandoned || original.read(to + done, length) != length)
            return false;
    }
    return true;
}

// FluidSynth reads the subset through these, as if it were a file. Its name carries where the
// subset lies in memory: the callbacks are given nothing else.
const char* const subsetScheme = "orbelune-piano:";

// The synthesizer reads the samples it decompresses from several threads at once, through the
// same handle: each call has the handle to itself.
struct OpenSubset {
    const SoundFontSubset* subset;
    QFile original;
    std::int64_t position = 0;
    std::mutex mutex;
};

void* openSubset(const char* name) {
    if (std::strncmp(name, subsetScheme, std::strlen(subsetScheme)) != 0)
        return nullptr;
    const auto address = std::strtoull(name + std::strlen(subsetScheme), nullptr, 16);
    // The address that loadInto() wrote into the name.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    auto* open = new OpenSubset{reinterpret_cast<const SoundFontSubset*>(address), {}, 0, {}};
    open->original.setFileName(open->subset->original());
    if (!open->original.open(QIODevice::ReadOnly)) {
        delete open;
        return nullptr;
    }
    return open;
}

int readSubset(void* buffer, fluid_long_long_t count, void* handle) {
    auto* open = static_cast<OpenSubset*>(handle);
    const std::lock_guard lock(open->mutex);
    if (abandoned)
        return FLUID_FAILED;
    if (!open->subset->read(open->original, open->position, static_cast<char*>(buffer), count))
        return FLUID_FAILED;
    open->position += count;
    return FLUID_OK;
}

int seekSubset(void* handle, fluid_long_long_t offset, int origin) {
    auto* open = static_cast<OpenSubset*>(handle);
    const std::lock_guard lock(open->mutex);
    const std::int64_t base = origin == SEEK_SET   ? 0
                              : origin == SEEK_CUR ? open->position
                                                   : open->subset->size();
    if (base + offset < 0 || base + offset > open->subset->size())
        return FLUID_FAILED;
    open->position = base + offset;
    return FLUID_OK;
}

fluid_long_long_t tellSubset(void* handle) {
    auto* open = static_cast<OpenSubset*>(handle);
    const std::lock_guard lock(open->mutex);
    return open->position;
}

int closeSubset(void* handle) {
    delete static_cast<OpenSubset*>(handle);
    return FLUID_OK;
}

} // namespace

void SoundFontSubset::abandonReads() { abandoned = true; }

bool SoundFontSubset::readsAbandoned() { return abandoned; }

int SoundFontSubset::loadInto(fluid_synth_t* synth, fluid_settings_t* settings) const {
    // Opened already by the synthesizer's loading; a test's own synthesizer links FluidSynth.
    const FluidSynthLibrary* opened = FluidSynthLibrary::open(nullptr);
    if (!opened)
        return FLUID_FAILED;
    const FluidSynthLibrary& fluid = *opened;
    fluid_sfloader_t* loader = fluid.new_fluid_defsfloader(settings);
    fluid.fluid_sfloader_set_callbacks(loader, openSubset, readSubset, seekSubset, tellSubset,
                                       closeSubset);
    fluid.fluid_synth_add_sfloader(synth, loader);
    const QByteArray name = subsetScheme + QByteArray::number(reinterpret_cast<quintptr>(this), 16);
    return fluid.fluid_synth_sfload(synth, name.constData(), 0);
}

namespace {

// A kept sample's bytes in the original's sample chunk.
struct SampleBytes {
    qint64 from, to;
};

// The sample rates a sample may have: a piano recorded at 3.9 GHz, played at 44.1 kHz, takes
// the synthesizer minutes to render a second.
constexpr std::uint32_t lowestRate = 400;
constexpr std::uint32_t highestRate = 384000;

// Where a kept sample lies in the original's sample chunk; nothing when its header points
// outside the chunk's data, or at none, or at a sound card's memory, or its sample rate is past
// all sense.
std::optional<SampleBytes> bytesOf(const QByteArray& header, qint64 sampleBytes) {
    if (u32(header, 36) < lowestRate || u32(header, 36) > highestRate ||
        (u16(header, 44) & romSample))
        return std::nullopt;
    const bool compressed = u16(header, 44) & compressedSample;
    const qint64 start = u32(header, 20), stop = u32(header, 24);
    const qint64 unit = compressed ? 1 : 2;
    if (stop <= start || stop * unit > sampleBytes)
        return std::nullopt;
    // An uncompressed sample is followed by its guard points, which the synthesizer may read.
    const qint64 to = std::min(sampleBytes, (stop + (compressed ? 0 : guardPoints)) * unit);
    // Runs start on a whole point, so that a run shared by both kinds stays aligned.
    return SampleBytes{start * unit & ~qint64{1}, to};
}

// The INFO list of the subset: the version and the name, each of a size the synthesizer takes
// (a text of an odd size makes it refuse the whole SoundFont: the name is then left out).
QByteArray infoOf(QFile& sf, const Chunks& chunks) {
    QByteArray info("INFO");
    for (const char* id : {"ifil", "INAM"}) {
        const auto place = chunks.places.find(QByteArray(id));
        if (place == chunks.places.end() || place->second.size > infoTextAtMost ||
            place->second.size % 2)
            continue;
        if (const std::optional<QByteArray> text = readAt(sf, place->second.at, place->second.size))
            info += chunk(id, *text);
    }
    return chunk("LIST", info);
}

// The runs of bytes that the kept samples cover, in the original's order, and where each lands
// in the subset, on an even byte: samples that share their data, in whole or in part, share it
// in the subset too. `size` is given the bytes they take there.
std::vector<std::pair<SampleBytes, qint64>> placeRuns(std::vector<SampleBytes> runs, qint64& size) {
    std::sort(runs.begin(), runs.end(),
              [](const SampleBytes& a, const SampleBytes& b) { return a.from < b.from; });
    std::vector<std::pair<SampleBytes, qint64>> placed; // run, its place in the subset
    qint64 cursor = 0;
    for (const SampleBytes& run : runs) {
        if (!placed.empty() && run.from <= placed.back().first.to) {
            placed.back().first.to = std::max(placed.back().first.to, run.to);
            continue;
        }
        if (!placed.empty())
            cursor = placed.back().second + placed.back().first.to - placed.back().first.from;
        cursor += cursor % 2;
        placed.push_back({run, cursor});
    }
    size = placed.empty()
               ? 0
               : placed.back().second + placed.back().first.to - placed.back().first.from;
    return placed;
}

// The low bytes of 24-bit samples, where the synthesizer reads them: a chunk right after the
// sample data (version 2.04 on), half its size rounded up to an even one; any other is ignored,
// and the samples play on 16 bits, as in the whole SoundFont. Compressed samples have none.
std::optional<Place> lowBytesOf(const Chunks& chunks, const Place& sampleData, int minorVersion,
                                const std::vector<std::uint16_t>& kept, const Records& headers) {
    const auto low = chunks.places.find("sm24");
    if (low == chunks.places.end() || minorVersion < 4 || sampleData.size % 2 ||
        low->second.at != sampleData.at + sampleData.size + 8 ||
        low->second.size != sampleData.size / 2 + (sampleData.size / 2) % 2)
        return std::nullopt;
    for (const std::uint16_t original : kept)
        if (u16(headers.data, original * qsizetype{sampleSize} + 44) & compressedSample)
            return std::nullopt;
    return low->second;
}

// The bytes of each kept sample; none when one lies outside the data or has no possible rate.
std::optional<std::vector<SampleBytes>> keptBytes(const std::vector<std::uint16_t>& samples,
                                                  const Records& headers, qint64 sampleBytes) {
    std::vector<SampleBytes> kept;
    for (const std::uint16_t original : samples) {
        const std::optional<SampleBytes> bytes = bytesOf(headers.at(original), sampleBytes);
        if (!bytes)
            return std::nullopt;
        kept.push_back(*bytes);
    }
    return kept;
}

// The kept samples' headers, in the subset's order, their positions moved to where their bytes
// were placed and their links to the subset's numbering.
void placeHeaders(Builder& builder, const Records& headers, const std::vector<SampleBytes>& kept,
                  const std::vector<std::pair<SampleBytes, qint64>>& placed) {
    for (std::size_t k = 0; k < builder.samples.size(); ++k) {
        QByteArray header = headers.at(builder.samples[k]);
        const bool compressed = u16(header, 44) & compressedSample;
        const qint64 unit = compressed ? 1 : 2;
        const auto run = std::prev(
            std::upper_bound(placed.begin(), placed.end(), kept[k].from,
                             [](qint64 from, const auto& p) { return from < p.first.from; }));
        const qint64 start = u32(header, 20), stop = u32(header, 24);
        const qint64 moved = (run->second + (start * unit - run->first.from)) / unit - start;
        setU32(header, 20, start + moved);
        setU32(header, 24, stop + moved);
        if (!compressed) {
            setU32(header, 28, u32(header, 28) + moved);
            setU32(header, 32, u32(header, 32) + moved);
        }
        if (u16(header, 44) & linkedSamples) {
            const auto link =
                std::find(builder.samples.begin(), builder.samples.end(), u16(header, 42));
            setU16(header, 42, static_cast<std::uint32_t>(link - builder.samples.begin()));
        }
        builder.shdr += header;
    }
}

} // namespace

std::optional<SoundFontSubset> SoundFontSubset::of(const QString& file, QString* fault, int program,
                                                   KeyRange keys) {
    const auto refuse = [fault](const QString& why) -> std::optional<SoundFontSubset> {
        if (fault)
            *fault = why;
        return std::nullopt;
    };
    QFile sf(file);
    if (!sf.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("fichier illisible"));
    const std::optional<QByteArray> head = readAt(sf, 0, 12);
    if (!head || !head->startsWith("RIFF") || head->mid(8, 4) != "sfbk")
        return refuse(QStringLiteral("ce n'est pas une SoundFont"));
    const qint64 end = 8 + qint64{u32(*head, 4)};
    if (end > sf.size())
        return refuse(QStringLiteral("le fichier est plus court que sa taille annoncée"));
    Chunks chunks;
    if (const QString why = chunks.read(sf, end); !why.isEmpty())
        return refuse(why);
    const auto samples = chunks.places.find("smpl");
    const auto version = chunks.places.find("ifil");
    if (version == chunks.places.end() || samples == chunks.places.end())
        return refuse(QStringLiteral("il y manque la version ou les échantillons"));
    // The synthesizer refuses any other version, and a version of any other size.
    const std::optional<QByteArray> number =
        version->second.size == 4 ? readAt(sf, version->second.at, 4) : std::nullopt;
    if (!number || u16(*number, 0) < 2 || u16(*number, 0) > 3)
        return refuse(QStringLiteral("ce n'est pas une SoundFont de version 2 ou 3"));
    Builder builder;
    builder.keys = keys;
    if (const QString why = readDescriptions(sf, chunks, builder); !why.isEmpty())
        return refuse(why);
    if (builder.in["phdr"].count() < 2 || !builder.take(keptPresets(builder.in["phdr"], program)))
        return refuse(QStringLiteral("ses descriptions renvoient hors de leurs listes"));
    if (builder.tunedPastSense)
        return refuse(QStringLiteral("son piano est accordé hors de toute mesure"));
    // The synthesizer refuses a SoundFont without samples.
    if (builder.samples.empty())
        return refuse(QStringLiteral("son piano n'a aucun échantillon"));

    // The kept samples' bytes. Samples that share their data, in whole or in part, share it in
    // the subset too: its sample chunk is never larger than the original's.
    const Records& headers = builder.in["shdr"];
    const qint64 sampleBytes = samples->second.size;
    const std::optional<std::vector<SampleBytes>> kept =
        keptBytes(builder.samples, headers, sampleBytes);
    if (!kept)
        return refuse(QStringLiteral("un échantillon du piano sort des données ou n'a pas "
                                     "de fréquence possible"));
    qint64 cursor = 0;
    const std::vector<std::pair<SampleBytes, qint64>> placed = placeRuns(*kept, cursor);
    const std::optional<Place> low =
        lowBytesOf(chunks, samples->second, u16(*number, 2), builder.samples, headers);
    // The synthesizer takes the low bytes when their chunk is half the sample data, rounded up
    // to an even size.
    const qint64 lowSize = low ? cursor / 2 + (cursor / 2) % 2 : 0;

    placeHeaders(builder, headers, *kept, placed);
    builder.shdr += QByteArray(sampleSize, '\0');
    std::memcpy(builder.shdr.data() + builder.shdr.size() - sampleSize, "EOS", 3);

    // The file: RIFF sfbk [INFO] [sdta: smpl] [pdta], the samples' bytes left where they lie.
    SoundFontSubset subset;
    subset.file_ = file;
    QByteArray pdta("pdta");
    pdta += chunk("phdr", builder.phdr) + chunk("pbag", builder.pbag) +
            chunk("pmod", builder.pmod) + chunk("pgen", builder.pgen) +
            chunk("inst", builder.inst) + chunk("ibag", builder.ibag) +
            chunk("imod", builder.imod) + chunk("igen", builder.igen) + chunk("shdr", builder.shdr);
    const qint64 padding = cursor % 2;
    const qint64 sdtaSize = 4 + 8 + cursor + padding + (low ? 8 + lowSize : 0);
    QByteArray start("RIFF\0\0\0\0sfbk", 12);
    start += infoOf(sf, chunks);
    QByteArray sdta("LIST\0\0\0\0sdtasmpl\0\0\0\0", 20);
    setU32(sdta, 4, sdtaSize);
    setU32(sdta, 16, cursor);
    start += sdta;

    const auto add = [&subset](QByteArray bytes, qint64 source, qint64 length) {
        subset.pieces_.push_back({subset.size_, length, std::move(bytes), source});
        subset.size_ += length;
    };
    add(start, -1, start.size());
    for (const auto& [run, at] : placed) {
        if (subset.size_ - start.size() < at)
            add(QByteArray(1, '\0'), -1, 1);
        add({}, samples->second.at + run.from, run.to - run.from);
    }
    if (padding)
        add(QByteArray(1, '\0'), -1, 1);
    if (low) {
        // The low byte of each point lies at the point's index in the chunk.
        const qint64 lowStart = subset.size_ + 8;
        QByteArray head("sm24\0\0\0\0", 8);
        setU32(head, 4, lowSize);
        add(head, -1, head.size());
        const auto zerosUntil = [&](qint64 at) {
            if (subset.size_ < lowStart + at)
                add(QByteArray(lowStart + at - subset.size_, '\0'), -1,
                    lowStart + at - subset.size_);
        };
        for (const auto& [run, at] : placed) {
            zerosUntil(at / 2);
            add({}, low->at + run.from / 2, (run.to - run.from) / 2);
        }
        zerosUntil(lowSize);
    }
    const QByteArray descriptions = chunk("LIST", pdta);
    add(descriptions, -1, descriptions.size());
    setU32(subset.pieces_.front().bytes, 4, subset.size_ - 8);
    qCDebug(lcAudio) << "SoundFont" << file << "- its piano alone:" << builder.samples.size()
                     << (low ? "24-bit samples," : "samples,") << subset.size_ << "bytes";
    return subset;
}

bool SoundFontSubset::read(QFile& original, std::int64_t offset, char* to,
                           std::int64_t count) const {
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                  [](std::int64_t at, const Piece& p) { return at < p.at; });
    if (piece == pieces_.begin() || offset < 0 || offset + count > size_)
        return false;
    for (--piece; count > 0 && !abandoned; ++piece) {
        const std::int64_t within = offset - piece->at;
        const std::int64_t length = std::min(count, piece->length - within);
        if (piece->source < 0) {
            std::memcpy(to, piece->bytes.constData() + within, static_cast<std::size_t>(length));
        } else if (!readSliced(original, piece->source + within, to, length)) {
            return false;
        }
        to += length;
        offset += length;
        count -= length;
    }
    return count == 0;
}
