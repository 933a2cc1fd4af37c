#pragma once

// A small SoundFont made in a test, byte by byte, with the little-endian pieces it is made of:
// the faults of a file are made on purpose, each in its own field.
#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace SoundFontBytes {

inline QByteArray u16(std::uint32_t value) {
    QByteArray bytes(2, '\0');
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(value), bytes.data());
    return bytes;
}
inline QByteArray u32(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian<std::uint32_t>(value, bytes.data());
    return bytes;
}
inline QByteArray name(const char* text, int size) {
    QByteArray bytes(text);
    bytes.resize(size, '\0');
    return bytes;
}
inline QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray out = QByteArray(id, 4) + u32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2)
        out += '\0';
    return out;
}

// A sample header: where its points lie in the sample data, its kind, and the sample it is
// linked to (the other side of a stereo pair).
struct Sample {
    std::uint32_t start, end, loopStart, loopEnd;
    std::uint16_t type = 1; // mono
    std::uint16_t link = 0;
};

// A small SoundFont made here: one preset, bank 0 program 0, one instrument whose zones each
// name a sample header, over a sample chunk of `points` points of a sine.
struct TinySoundFont {
    TinySoundFont() { samples.push_back({0, 200, 50, 150}); }

    std::vector<Sample> samples;
    int points = 200 + 46;
    // The sine's peak; 0 for a piano that makes no sound.
    int amplitude = 8000;
    // The zone k names sample k modulo the number of samples; one zone per sample by default.
    int zones = 0;
    // Zones without a sample generator name no sample at all.
    bool zonesNameSamples = true;
    // Generators every zone has before the one that names its sample: operator, amount.
    std::vector<std::pair<std::uint16_t, std::int16_t>> zoneGenerators;
    // Zones each of their own, in place of those above when given: their generators, then the
    // sample they name, if any.
    struct Zone {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> generators;
        int sample = -1;
    };
    std::vector<Zone> ownZones;
    // The body of the version chunk: major, minor.
    QByteArray version = u16(2) + u16(1);
    QByteArray title = "Tiny";
    // 24-bit samples: the low byte of each point, in a chunk of this many bytes after the
    // sample data; -1 for half the data's size, as the format has it; 0 for none.
    qint64 lowBytes = 0;

    QByteArray bytes() const {
        QByteArray smpl;
        for (int k = 0; k < points; ++k)
            smpl += u16(static_cast<std::uint16_t>(
                static_cast<std::int16_t>(amplitude * std::sin(k * 2 * M_PI / 50))));
        QByteArray sdta = QByteArray("sdta") + chunk("smpl", smpl);
        if (lowBytes) {
            // Low bytes that change the sound: the 24-bit piano differs from its 16-bit part.
            QByteArray low(lowBytes < 0 ? smpl.size() / 2 + (smpl.size() / 2) % 2 : lowBytes, '\0');
            for (qsizetype k = 0; k < low.size(); ++k)
                low[k] = static_cast<char>(k * 37 + 11);
            sdta += chunk("sm24", low);
        }
        return chunk("RIFF", QByteArray("sfbk") + chunk("LIST", info()) + chunk("LIST", sdta) +
                                 chunk("LIST", pdta()));
    }

    QByteArray info() const {
        return QByteArray("INFO") + chunk("ifil", version) +
               chunk("isng", QByteArray("EMU8000", 8)) + chunk("INAM", title);
    }

    QByteArray pdta() const {
        const int zoneCount = !ownZones.empty() ? static_cast<int>(ownZones.size())
                              : zones           ? zones
                                                : static_cast<int>(samples.size());
        QByteArray phdr = name("Piano", 20) + u16(0) + u16(0) + u16(0) + u32(0) + u32(0) + u32(0) +
                          name("EOP", 20) + u16(0) + u16(0) + u16(1) + u32(0) + u32(0) + u32(0);
        const QByteArray pbag = u16(0) + u16(0) + u16(1) + u16(0);
        const QByteArray pgen = u16(41) + u16(0) + u16(0) + u16(0);
        const QByteArray mod(10, '\0');
        const QByteArray inst = name("Piano", 20) + u16(0) + name("EOI", 20) + u16(zoneCount);
        QByteArray ibag, igen;
        for (const Zone& zone : ownZones) {
            ibag += u16(static_cast<std::uint32_t>(igen.size() / 4)) + u16(0);
            for (const auto& [generator, amount] : zone.generators)
                igen += u16(generator) + u16(amount);
            if (zone.sample >= 0)
                igen += u16(53) + u16(static_cast<std::uint32_t>(zone.sample));
        }
        for (int z = 0; z < (ownZones.empty() ? zoneCount : 0); ++z) {
            ibag += u16(static_cast<std::uint32_t>(z * (zoneGenerators.size() + 1))) + u16(0);
            for (const auto& [generator, amount] : zoneGenerators)
                igen += u16(generator) + u16(static_cast<std::uint16_t>(amount));
            // A zone without a sample holds a pan instead.
            igen += zonesNameSamples ? u16(53) + u16(z % samples.size()) : u16(17) + u16(0);
        }
        ibag += u16(static_cast<std::uint32_t>(igen.size() / 4)) + u16(0);
        igen += u16(0) + u16(0);
        QByteArray shdr;
        for (const Sample& s : samples)
            shdr += name("s", 20) + u32(s.start) + u32(s.end) + u32(s.loopStart) + u32(s.loopEnd) +
                    u32(44100) + QByteArray(1, char(60)) + QByteArray(1, '\0') + u16(s.link) +
                    u16(s.type);
        shdr += name("EOS", 46);
        return QByteArray("pdta") + chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", mod) +
               chunk("pgen", pgen) + chunk("inst", inst) + chunk("ibag", ibag) +
               chunk("imod", mod) + chunk("igen", igen) + chunk("shdr", shdr);
    }
};

} // namespace SoundFontBytes
