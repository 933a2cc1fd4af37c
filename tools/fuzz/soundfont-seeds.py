#!/usr/bin/env python3
"""Seeds for the SoundFont fuzz target: small SoundFonts cut from real ones.

Each seed is one preset of a SoundFont given, made its bank 0, program 0, with its instruments
and their samples, every sample cut to a few dozen points: the descriptions' real shapes (zones,
generators, modulators, stereo links) in a few kilobytes.
    python3 tools/fuzz/soundfont-seeds.py OUT_FOLDER SOUNDFONT...
"""
import os
import struct
import sys

SIZES = {"phdr": 38, "pbag": 4, "pmod": 10, "pgen": 4, "inst": 22, "ibag": 4, "imod": 10,
         "igen": 4, "shdr": 46}
INSTRUMENT, SAMPLE = 41, 53
POINTS, GUARD = 48, 46
PRESETS_PER_FONT = 12


def chunk(name, body):
    return name + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def read_chunks(data):
    chunks, at = {}, 12
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if name == b"LIST":
            inner, end = at + 12, at + 8 + size
            while inner + 8 <= end:
                sub, length = data[inner:inner + 4], struct.unpack_from("<I", data, inner + 4)[0]
                chunks[sub.decode("latin-1")] = data[inner + 8:inner + 8 + length]
                inner += 8 + length + length % 2
        at += 8 + size + size % 2
    return chunks


def records(chunks, name):
    body, size = chunks[name], SIZES[name]
    return [bytearray(body[k:k + size]) for k in range(0, len(body), size)]


def seed(chunks, preset):
    lists = {name: records(chunks, name) for name in SIZES}
    out = {name: [] for name in SIZES}
    instruments, samples = {}, {}

    def copy_bags(bags, gens, mods, first, last, naming, kept, prefix):
        for b in range(first, last):
            out[prefix + "bag"].append(bytearray(struct.pack(
                "<HH", len(out[prefix + "gen"]), len(out[prefix + "mod"]))))
            g0, m0 = struct.unpack_from("<HH", bags[b])
            g1, m1 = struct.unpack_from("<HH", bags[b + 1])
            for g in gens[g0:g1]:
                g = bytearray(g)
                op, amount = struct.unpack_from("<HH", g)
                if op == naming:
                    struct.pack_into("<H", g, 2, kept.setdefault(amount, len(kept)))
                out[prefix + "gen"].append(g)
            out[prefix + "mod"].extend(bytearray(m) for m in mods[m0:m1])

    phdr = lists["phdr"]
    record = bytearray(phdr[preset])
    struct.pack_into("<HHH", record, 20, 0, 0, 0)
    out["phdr"].append(record)
    copy_bags(lists["pbag"], lists["pgen"], lists["pmod"], struct.unpack_from("<H", phdr[preset], 24)[0],
              struct.unpack_from("<H", phdr[preset + 1], 24)[0], INSTRUMENT, instruments, "p")
    out["phdr"].append(bytearray(b"EOP".ljust(24, b"\0") + struct.pack("<H", len(out["pbag"]))
                                 + bytes(12)))
    out["pbag"].append(bytearray(struct.pack("<HH", len(out["pgen"]), len(out["pmod"]))))
    out["pgen"].append(bytearray(4))
    out["pmod"].append(bytearray(10))
    inst = lists["inst"]
    for original in list(instruments):
        record = bytearray(inst[original])
        struct.pack_into("<H", record, 20, len(out["ibag"]))
        out["inst"].append(record)
        copy_bags(lists["ibag"], lists["igen"], lists["imod"], struct.unpack_from("<H", inst[original], 20)[0],
                  struct.unpack_from("<H", inst[original + 1], 20)[0], SAMPLE, samples, "i")
    out["inst"].append(bytearray(b"EOI".ljust(20, b"\0") + struct.pack("<H", len(out["ibag"]))))
    out["ibag"].append(bytearray(struct.pack("<HH", len(out["igen"]), len(out["imod"]))))
    out["igen"].append(bytearray(4))
    out["imod"].append(bytearray(10))
    # Linked samples come along.
    for original in list(samples):
        if struct.unpack_from("<H", lists["shdr"][original], 44)[0] & 0xE:
            samples.setdefault(struct.unpack_from("<H", lists["shdr"][original], 42)[0], len(samples))
    smpl = bytearray()
    for original in sorted(samples, key=samples.get):
        header = bytearray(lists["shdr"][original])
        start = struct.unpack_from("<I", header, 20)[0]
        points = chunks["smpl"][2 * start:2 * (start + POINTS)].ljust(2 * POINTS, b"\0")
        at = len(smpl) // 2
        smpl += points + bytes(2 * GUARD)
        struct.pack_into("<IIII", header, 20, at, at + POINTS, at + 8, at + POINTS - 8)
        struct.pack_into("<H", header, 42, samples.get(struct.unpack_from("<H", header, 42)[0], 0))
        out["shdr"].append(header)
    out["shdr"].append(bytearray(b"EOS".ljust(46, b"\0")))
    info = b"INFO" + chunk(b"ifil", chunks["ifil"]) + chunk(b"INAM", b"seed")
    sdta = b"sdta" + chunk(b"smpl", bytes(smpl))
    pdta = b"pdta" + b"".join(chunk(name.encode(), b"".join(out[name])) for name in SIZES)
    body = b"sfbk" + chunk(b"LIST", info) + chunk(b"LIST", sdta) + chunk(b"LIST", pdta)
    return chunk(b"RIFF", body)


def main():
    folder, fonts = sys.argv[1], sys.argv[2:]
    os.makedirs(folder, exist_ok=True)
    for font in fonts:
        with open(font, "rb") as f:
            data = f.read()
        chunks = read_chunks(data)
        count = len(chunks["phdr"]) // 38 - 1
        step = max(1, count // PRESETS_PER_FONT)
        for preset in range(0, count, step):
            name = "%s-%03d.sf2" % (os.path.splitext(os.path.basename(font))[0], preset)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(seed(chunks, preset))


if __name__ == "__main__":
    main()
