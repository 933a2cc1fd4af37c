#include "sound/synth/SoundFontSubset.h"

#include "host/LoggingCategories.h"

#include <fluidsynth.h>

#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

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
// Sample types: compressed samples count in bytes of the sample chunk, others in 16-bit
// points followed by 46 guard points.
constexpr std::uint16_t compressedSample = 0x10;
constexpr std::int64_t guardPoints = 46;
// The left, right or linked part of a sample made of several (a stereo piano).
constexpr std::uint16_t linkedSamples = 0x2 | 0x4 | 0x8;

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

// The chunks of a RIFF list, by their identifiers, from the file.
struct Chunks {
    std::map<QByteArray, std::pair<qint64, qint64>> places; // identifier: offset, size
};

bool readList(QFile& file, qint64 from, qint64 end, Chunks& into) {
    while (from + 8 <= end) {
        if (!file.seek(from))
            return false;
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return false;
        const qint64 size = u32(head, 4);
        QByteArray id = head.left(4);
        if (id == "LIST") {
            const QByteArray type = file.read(4);
            if (type.size() < 4 || !readList(file, from + 12, from + 8 + size, into))
                return false;
            into.places[type] = {from + 12, size - 4};
        } else {
            into.places[id] = {from + 8, size};
        }
        from += 8 + size + (size % 2);
    }
    return true;
}

// Builds the subset's descriptions: the kept records, their indices renumbered.
class Builder {
public:
    std::map<QByteArray, Records> in;
    QByteArray phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    std::vector<std::uint16_t> samples; // the original indices of the kept samples

    bool take(qsizetype preset) {
        const Records& presets = in["phdr"];
        if (preset + 1 >= presets.count())
            return false;
        // The subset's one preset is its bank 0, program 0, whatever it was in the whole.
        QByteArray record = presets.at(preset);
        setU16(record, 20, 0);
        setU16(record, 22, 0);
        setU16(record, 24, 0);
        phdr += record;
        const qsizetype bags = copyBags("pbag", "pgen", "pmod", u16(presets.data, preset * 38 + 24),
                                        u16(presets.data, (preset + 1) * 38 + 24), pbag, pgen, pmod,
                                        instrumentGenerator, instruments_);
        if (bags < 0)
            return false;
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
            bags += bagRecord(generators.size() / generatorSize, modulators.size() / modulatorSize);
            const qsizetype g0 = u16(inBags.data, b * 4), g1 = u16(inBags.data, (b + 1) * 4);
            const qsizetype m0 = u16(inBags.data, b * 4 + 2),
                            m1 = u16(inBags.data, (b + 1) * 4 + 2);
            if (g0 > g1 || g1 > inGenerators.count() || m0 > m1 || m1 > inModulators.count())
                return -1;
            for (qsizetype g = g0; g < g1; ++g) {
                QByteArray generator = inGenerators.at(g);
                if (u16(generator, 0) == naming)
                    setU16(generator, 2, keep(u16(generator, 2), kept, naming));
                generators += generator;
            }
            modulators += inModulators.data.mid(m0 * modulatorSize, (m1 - m0) * modulatorSize);
        }
        return bags.size() / bagSize;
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

// The descriptions of the SoundFont's presets, instruments and samples, into the builder.
bool readDescriptions(QFile& sf, const Chunks& chunks, Builder& builder) {
    const std::pair<const char*, int> lists[] = {
        {"phdr", presetSize},    {"pbag", bagSize},        {"pmod", modulatorSize},
        {"pgen", generatorSize}, {"inst", instrumentSize}, {"ibag", bagSize},
        {"imod", modulatorSize}, {"igen", generatorSize},  {"shdr", sampleSize}};
    for (const auto& [id, size] : lists) {
        const auto at = chunks.places.find(QByteArray(id));
        if (at == chunks.places.end() || !sf.seek(at->second.first))
            return false;
        const QByteArray data = sf.read(at->second.second);
        if (data.size() != at->second.second || data.size() % size)
            return false;
        builder.in[id] = {data, size};
    }
    return true;
}

// The preset that a channel plays by default, bank 0, program 0; in a SoundFont without one,
// its first preset.
qsizetype defaultPreset(const Records& presets) {
    for (qsizetype k = 0; k + 1 < presets.count(); ++k)
        if (u16(presets.data, k * presetSize + 20) == 0 &&
            u16(presets.data, k * presetSize + 22) == 0)
            return k;
    return 0;
}

// FluidSynth reads the subset through these, as if it were a file. Its name carries where the
// subset lies in memory: the callbacks are given nothing else.
const char* const subsetScheme = "orbelune-piano:";

struct OpenSubset {
    const SoundFontSubset* subset;
    QFile original;
    std::int64_t position = 0;
};

void* openSubset(const char* name) {
    if (std::strncmp(name, subsetScheme, std::strlen(subsetScheme)) != 0)
        return nullptr;
    const auto address = std::strtoull(name + std::strlen(subsetScheme), nullptr, 16);
    // The address that loadInto() wrote into the name.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    auto* open = new OpenSubset{reinterpret_cast<const SoundFontSubset*>(address), {}, 0};
    open->original.setFileName(open->subset->original());
    if (!open->original.open(QIODevice::ReadOnly)) {
        delete open;
        return nullptr;
    }
    return open;
}

int readSubset(void* buffer, fluid_long_long_t count, void* handle) {
    auto* open = static_cast<OpenSubset*>(handle);
    if (!open->subset->read(open->original, open->position, static_cast<char*>(buffer), count))
        return FLUID_FAILED;
    open->position += count;
    return FLUID_OK;
}

int seekSubset(void* handle, fluid_long_long_t offset, int origin) {
    auto* open = static_cast<OpenSubset*>(handle);
    const std::int64_t base = origin == SEEK_SET   ? 0
                              : origin == SEEK_CUR ? open->position
                                                   : open->subset->size();
    if (base + offset < 0 || base + offset > open->subset->size())
        return FLUID_FAILED;
    open->position = base + offset;
    return FLUID_OK;
}

fluid_long_long_t tellSubset(void* handle) { return static_cast<OpenSubset*>(handle)->position; }

int closeSubset(void* handle) {
    delete static_cast<OpenSubset*>(handle);
    return FLUID_OK;
}

} // namespace

int SoundFontSubset::loadInto(fluid_synth_t* synth, fluid_settings_t* settings) const {
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
    fluid_sfloader_set_callbacks(loader, openSubset, readSubset, seekSubset, tellSubset,
                                 closeSubset);
    fluid_synth_add_sfloader(synth, loader);
    const QByteArray name = subsetScheme + QByteArray::number(reinterpret_cast<quintptr>(this), 16);
    return fluid_synth_sfload(synth, name.constData(), 0);
}

std::optional<SoundFontSubset> SoundFontSubset::of(const QString& file) {
    QFile sf(file);
    if (!sf.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = sf.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "sfbk")
        return std::nullopt;
    Chunks chunks;
    const qint64 end = std::min<qint64>(sf.size(), 8 + qint64{u32(head, 4)});
    if (!readList(sf, 12, end, chunks))
        return std::nullopt;
    const auto place = [&chunks](const char* id) { return chunks.places.find(QByteArray(id)); };

    Builder builder;
    if (!readDescriptions(sf, chunks, builder))
        return std::nullopt;
    const auto info = place("INFO");
    const auto samples = place("smpl");
    if (info == chunks.places.end() || samples == chunks.places.end() ||
        place("sm24") != chunks.places.end())
        return std::nullopt;

    if (builder.in["phdr"].count() < 2 || !builder.take(defaultPreset(builder.in["phdr"])))
        return std::nullopt;

    // The kept samples, one after the other, their positions moved to match.
    SoundFontSubset subset;
    subset.file_ = file;
    const Records& headers = builder.in["shdr"];
    const qint64 sampleBytes = samples->second.second;
    std::vector<std::pair<qint64, qint64>> ranges; // in the original's sample chunk
    qint64 cursor = 0;
    for (const std::uint16_t original : builder.samples) {
        QByteArray header = headers.at(original);
        const bool compressed = u16(header, 44) & compressedSample;
        const qint64 unit = compressed ? 1 : 2;
        const qint64 start = u32(header, 20), stop = u32(header, 24);
        const qint64 from = start * unit;
        const qint64 to = std::min(sampleBytes, (stop + (compressed ? 0 : guardPoints)) * unit);
        if (stop < start || from > to)
            return std::nullopt;
        cursor += cursor % unit;
        const qint64 moved = cursor / unit - start;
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
        ranges.push_back({from, to - from});
        cursor += to - from;
    }
    builder.shdr += QByteArray(sampleSize, '\0');
    std::memcpy(builder.shdr.data() + builder.shdr.size() - sampleSize, "EOS", 3);

    // The file: RIFF sfbk [INFO] [sdta: smpl] [pdta], the samples' bytes left where they lie.
    if (!sf.seek(info->second.first))
        return std::nullopt;
    const QByteArray infoList = sf.read(info->second.second);
    QByteArray pdta("pdta");
    pdta += chunk("phdr", builder.phdr) + chunk("pbag", builder.pbag) +
            chunk("pmod", builder.pmod) + chunk("pgen", builder.pgen) +
            chunk("inst", builder.inst) + chunk("ibag", builder.ibag) +
            chunk("imod", builder.imod) + chunk("igen", builder.igen) + chunk("shdr", builder.shdr);
    const qint64 padding = cursor % 2;
    const qint64 sdtaSize = 4 + 8 + cursor + padding;
    QByteArray start("RIFF\0\0\0\0sfbk", 12);
    start += chunk("LIST", QByteArray("INFO") + infoList);
    QByteArray sdta("LIST\0\0\0\0sdtasmpl\0\0\0\0", 20);
    setU32(sdta, 4, sdtaSize);
    setU32(sdta, 16, cursor);
    start += sdta;

    const auto add = [&subset](QByteArray bytes, qint64 source, qint64 length) {
        subset.pieces_.push_back({subset.size_, length, std::move(bytes), source});
        subset.size_ += length;
    };
    add(start, -1, start.size());
    for (const auto& [from, length] : ranges)
        add({}, samples->second.first + from, length);
    if (padding)
        add(QByteArray(1, '\0'), -1, 1);
    const QByteArray descriptions = chunk("LIST", pdta);
    add(descriptions, -1, descriptions.size());
    setU32(subset.pieces_.front().bytes, 4, subset.size_ - 8);
    qCDebug(lcAudio) << "SoundFont" << file << "- its piano alone:" << builder.samples.size()
                     << "samples," << subset.size_ << "bytes";
    return subset;
}

bool SoundFontSubset::read(QFile& original, std::int64_t offset, char* to,
                           std::int64_t count) const {
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                  [](std::int64_t at, const Piece& p) { return at < p.at; });
    if (piece == pieces_.begin() || offset < 0 || offset + count > size_)
        return false;
    for (--piece; count > 0; ++piece) {
        const std::int64_t within = offset - piece->at;
        const std::int64_t length = std::min(count, piece->length - within);
        if (piece->source < 0) {
            std::memcpy(to, piece->bytes.constData() + within, static_cast<std::size_t>(length));
        } else if (!original.seek(piece->source + within) || original.read(to, length) != length) {
            return false;
        }
        to += length;
        offset += length;
        count -= length;
    }
    return true;
}
