// The reader of the results log's older series as the program takes whatever file lies in the
// log's place: one an editor saved in another encoding or with other line breaks, one cut short,
// one another program wrote. The input is the whole file, read with each preferred order of the
// date's day, month and year, and capped to its newest series. Beyond crashes, a series
// read must hold figures the program can use: one of the two modes, a drill's name the program
// can keep (1 to 100 characters, no comma nor control character), a date, counts that are not
// negative, finite times and grades; and the capped reading keeps the newest of those series.
//     bash scripts/fuzz results-log SECONDS
#include "records/log/ResultsLogReader.h"

#include "host/Error.h"
#include "records/RowLimits.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int memoryFile = -1;
QString memoryFileName;

void fail(const char* what, const SeriesSummary& s) {
    std::fprintf(stderr, "series read with %s: mode %d, %d/%d/%d/%d, %g s, grade %g\n", what,
                 s.mode, s.questions, s.right, s.wrong, s.abandons, s.reflectionSeconds,
                 s.grade.value_or(-1));
    std::abort();
}

void check(const SeriesSummary& s) {
    if (s.mode != 1 && s.mode != 2)
        fail("another mode", s);
    if (s.drill.size() > RowLimits::drillNameCharacters ||
        std::any_of(s.drill.begin(), s.drill.end(),
                    [](QChar c) { return c == u',' || c.category() == QChar::Other_Control; }))
        fail("a drill's name the program cannot keep", s);
    if (!s.endedAt.isValid())
        fail("no date", s);
    if (s.questions < 0 || s.right < 0 || s.wrong < 0 || s.abandons < 0)
        fail("a negative count", s);
    if (!std::isfinite(s.reflectionSeconds) || (s.grade && !std::isfinite(*s.grade)))
        fail("a time or a grade that is not a number", s);
    if (s.uuid.isEmpty() || !s.fromLog)
        fail("no identifier", s);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    memoryFile = memfd_create("results-log", 0);
    if (memoryFile < 0)
        std::abort();
    memoryFileName = QStringLiteral("/proc/self/fd/%1").arg(memoryFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(memoryFile, 0) != 0 ||
        pwrite(memoryFile, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    for (const DateOrder order :
         {DateOrder::DayMonthYear, DateOrder::MonthDayYear, DateOrder::YearMonthDay}) {
        try {
            const ResultsLogReader reader(order);
            const LoggedSeries logged = reader.read(memoryFileName);
            if (logged.skipped < 0 || logged.leftOut != 0)
                std::abort();
            for (const SeriesSummary& s : logged.series)
                check(s);
            // The newest two, as a long log is read: the same last series, the others counted.
            // The cap works alike in every order; once is enough.
            if (order != DateOrder::DayMonthYear)
                continue;
            const LoggedSeries last = reader.readLast(memoryFileName, 2);
            const qsizetype all = logged.series.size();
            if (last.skipped != logged.skipped || last.leftOut + last.series.size() != all ||
                last.series.size() != std::min<qsizetype>(all, 2))
                std::abort();
            for (qsizetype k = 0; k < last.series.size(); ++k)
                if (last.series[k].uuid != logged.series[all - last.series.size() + k].uuid)
                    std::abort();
        } catch (const Error&) {
            // A file in memory can always be read: an Error here is a fault of the reader.
            std::abort();
        }
    }
    return 0;
}
