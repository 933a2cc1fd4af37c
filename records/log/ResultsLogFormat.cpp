#include "records/log/ResultsLogFormat.h"

#include "host/Error.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <iconv.h>

namespace {

// What iconv_open gives when it fails: the handle -1, as its manual says.
// NOLINTNEXTLINE(performance-no-int-to-ptr)
const iconv_t failedIconv = reinterpret_cast<iconv_t>(-1);

struct ModeName {
    int mode;
    const char16_t* name;
};
constexpr std::array<ModeName, 2> modeNames{{
    {1, u"Accords fondamentaux"},
    {2, u"Avec renversements"},
}};

// One conversion with iconv. An input sequence it cannot convert is handed to `substitute`,
// which appends what stands for it and says how many input bytes it took.
template <typename Substitute>
QByteArray convert(const char* to, const char* from, const QByteArray& input,
                   qsizetype outputPerInputByte, Substitute substitute) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == failedIconv)
        throw Error(QStringLiteral("Erreur d'écriture dans le flux"));
    QByteArray out(input.size() * outputPerInputByte, Qt::Uninitialized);
    char* in = const_cast<char*>(input.constData());
    std::size_t inLeft = input.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    bool failed = false;
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
        if (errno != EILSEQ && errno != EINVAL) {
            failed = true;
            break;
        }
        const std::size_t taken = std::min(substitute(in, inLeft, o, outLeft), inLeft);
        in += taken;
        inLeft -= taken;
    }
    iconv_close(cd);
    if (failed)
        throw Error(QStringLiteral("Erreur d'écriture dans le flux"));
    out.truncate(o - out.data());
    return out;
}

} // namespace

namespace ResultsLogFormat {

const QString& header() {
    static const QString text = QStringLiteral("Résultat des tests");
    return text;
}

QString modeName(int mode) {
    for (const auto& m : modeNames)
        if (m.mode == mode)
            return QString::fromUtf16(m.name);
    return QString::fromUtf16(modeNames[1].name);
}

std::optional<int> modeNamed(const QString& name) {
    for (const auto& m : modeNames)
        if (name == QString::fromUtf16(m.name))
            return m.mode;
    return std::nullopt;
}

QString seriesName(int mode, const QString& drill) {
    return drill.isEmpty() ? modeName(mode) : drill;
}

QByteArray encode(const QString& text) {
    // One byte comes out for every character, and every character takes at least one byte in.
    return convert(
        "WINDOWS-1252", "UTF-8", text.normalized(QString::NormalizationForm_C).toUtf8(), 1,
        [](const char* in, std::size_t, char*& out, std::size_t& outLeft) {
            *out++ = '?';
            --outLeft;
            const auto lead = static_cast<unsigned char>(*in);
            return std::size_t{lead >= 0xF0 ? 4U : lead >= 0xE0 ? 3U : lead >= 0xC0 ? 2U : 1U};
        });
}

QString decode(const QByteArray& bytes) {
    // At most three bytes of UTF-8 come out for every byte in.
    return QString::fromUtf8(
        convert("UTF-8", "WINDOWS-1252", bytes, 3,
                [](const char* in, std::size_t, char*& out, std::size_t& outLeft) {
                    // An undefined byte, 0x80 to 0xFF: its Latin-1 character, in UTF-8.
                    const auto byte = static_cast<unsigned char>(*in);
                    *out++ = static_cast<char>(0xC0 | (byte >> 6));
                    *out++ = static_cast<char>(0x80 | (byte & 0x3F));
                    outLeft -= 2;
                    return std::size_t{1};
                }));
}

} // namespace ResultsLogFormat
