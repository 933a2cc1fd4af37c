/*
 * Each public function builds a temporary locale object from the environment, asks it for one
 * text, and turns the bytes it gets into a QString. Dates and times first fill a std::tm, which
 * strftime formats under LC_TIME; the separator is looked up under LC_NUMERIC. Nothing is kept
 * between calls, and the locale object is freed on return.
 */
#include "host/RegionalFormats.h"

#include <clocale>
#include <ctime>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <memory>
#include <string>

namespace {

// What iconv_open gives when it fails: the handle -1, as its manual says.
// NOLINTNEXTLINE(performance-no-int-to-ptr)
const iconv_t failedIconv = reinterpret_cast<iconv_t>(-1);

// A locale object built from the environment for the given categories; the "C" locale
// when the environment names one that is not installed.
class EnvironmentLocale {
public:
    explicit EnvironmentLocale(int categoryMask) {
        // LC_CTYPE goes with every mask because decode reads CODESET from it; left out, it would
        // be that of "C" and accented month names would be decoded wrongly.
        locale_ = newlocale(categoryMask | LC_CTYPE_MASK, "", locale_t{});
        if (!locale_)
            locale_ = newlocale(categoryMask | LC_CTYPE_MASK, "C", locale_t{});
    }
    ~EnvironmentLocale() {
        if (locale_)
            freelocale(locale_);
    }
    EnvironmentLocale(const EnvironmentLocale&) = delete;
    EnvironmentLocale& operator=(const EnvironmentLocale&) = delete;

    locale_t get() const { return locale_; }

    // Text in the locale's own character set, made Unicode.
    QString decode(const std::string& bytes) const {
        const char* codeset = locale_ ? nl_langinfo_l(CODESET, locale_) : "ANSI_X3.4-1968";
        if (QByteArray(codeset) == "UTF-8")
            return QString::fromUtf8(bytes);
        iconv_t cd = iconv_open("UTF-8", codeset);
        if (cd == failedIconv)
            return QString::fromLatin1(bytes);
        // Room for growth: the euro sign is one byte in ISO-8859-15 and three in UTF-8. The extra
        // 4 keep the buffer from being empty for empty input.
        std::string out(bytes.size() * 4 + 4, '\0');
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char* o = out.data();
        size_t outLeft = out.size();
        const size_t done = iconv(cd, &in, &inLeft, &o, &outLeft);
        iconv_close(cd);
        if (done == static_cast<size_t>(-1))
            return QString::fromLatin1(bytes);
        // outLeft counts the bytes iconv did not use: a Latin-1 "é" gets 8, takes 2, leaves 6, so
        // the size becomes 2.
        out.resize(out.size() - outLeft);
        return QString::fromUtf8(out);
    }

private:
    locale_t locale_ = locale_t{};
};

QString formatTime(const char* format, const std::tm& tm) {
    const EnvironmentLocale locale(LC_TIME_MASK);
    char buffer[256];
    const size_t n = locale.get() ? strftime_l(buffer, sizeof buffer, format, &tm, locale.get())
                                  : strftime(buffer, sizeof buffer, format, &tm);
    // When the text does not fit, n is 0 and the buffer's content is unspecified; building from n
    // then gives an empty string.
    return locale.decode(std::string(buffer, n));
}

} // namespace

namespace RegionalFormats {

QString decimalSeparator() {
    const EnvironmentLocale locale(LC_NUMERIC_MASK);
    if (!locale.get())
        return QStringLiteral(".");
    const QString separator = locale.decode(nl_langinfo_l(RADIXCHAR, locale.get()));
    return separator.isEmpty() ? QStringLiteral(".") : separator;
}

QString shortDate(const QDate& date) {
    std::tm tm{};
    tm.tm_year = date.year() - 1900;
    tm.tm_mon = date.month() - 1;
    tm.tm_mday = date.day();
    // Qt counts Monday 1 to Sunday 7, std::tm Sunday 0 to Saturday 6: 7 % 7 gives 0.
    tm.tm_wday = date.dayOfWeek() % 7;
    tm.tm_yday = date.dayOfYear() - 1;
    tm.tm_isdst = -1;
    return formatTime("%x", tm);
}

QString longTime(const QTime& time) {
    std::tm tm{};
    tm.tm_hour = time.hour();
    tm.tm_min = time.minute();
    tm.tm_sec = time.second();
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    return formatTime("%X", tm);
}

} // namespace RegionalFormats
