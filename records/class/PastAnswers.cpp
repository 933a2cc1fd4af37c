#include "records/class/PastAnswers.h"

#include "host/Error.h"
#include "records/history/History.h"

#include <QSet>

#include <algorithm>
#include <chrono>

namespace {

constexpr int firstButton = 1, lastButton = 10;
// The first targeted question waits for the server (Exercise::pastWaitMs, 15 s): one that does
// not answer, or reads too slowly, is given up within that wait, this machine's past kept.
constexpr std::chrono::seconds serverConnectAtMost(3), serverReadAtMost(10);

// A server row's first answer as the history reads its own: the first wrong button, the
// expected one when right at once, none when given up without any answer or left open so.
std::optional<TimedAnswer> serverAnswer(const StudentQuestionRow& row) {
    if (row.expected < firstButton || row.expected > lastButton)
        return std::nullopt;
    int given = 0;
    if (!row.wrongAnswers.isEmpty()) {
        bool number = false;
        given = QStringView(row.wrongAnswers).split(u',').front().toInt(&number);
        if (!number || given < firstButton || given > lastButton)
            return std::nullopt;
    } else if (row.outcome == u"right") {
        given = row.expected;
    } else if (row.outcome != u"abandoned") {
        return std::nullopt;
    }
    return TimedAnswer{row.uuid, row.askedAtMs, {row.expected, given}};
}

} // namespace

std::vector<FirstAnswer> pastOnEveryMachine(const std::vector<TimedAnswer>& here,
                                            const QList<StudentQuestionRow>& elsewhere, int count) {
    std::vector<TimedAnswer> all = here;
    QSet<QString> known;
    for (const TimedAnswer& answer : here)
        known.insert(answer.uuid);
    for (const StudentQuestionRow& row : elsewhere)
        if (const std::optional<TimedAnswer> answer = serverAnswer(row);
            answer && !known.contains(answer->uuid)) {
            known.insert(answer->uuid);
            all.push_back(*answer);
        }
    // Stable: this machine's questions of one moment keep the history's order.
    std::stable_sort(all.begin(), all.end(), [](const TimedAnswer& a, const TimedAnswer& b) {
        return a.askedAtMs < b.askedAtMs;
    });
    const auto kept = std::min(all.size(), static_cast<std::size_t>(std::max(count, 0)));
    std::vector<FirstAnswer> past;
    for (auto k = all.size() - kept; k < all.size(); ++k)
        past.push_back(all[k].answer);
    return past;
}

PastAnswersReading::PastAnswersReading(History& history, std::optional<QByteArray> connection,
                                       int count)
    : count_(count) {
    if (connection)
        server_ = std::make_unique<StudentRowsReading>(
            *connection, history.path(), [] {}, serverConnectAtMost, serverReadAtMost);
    thread_.emplace("cible-lecture", [this, &history](BackgroundThread&) {
        std::vector<TimedAnswer> here;
        QString failure;
        try {
            here = latestTimedAnswers(history, count_);
        } catch (const Error& e) {
            failure = e.message();
        }
        const std::lock_guard lock(mutex_);
        here_ = std::move(here);
        historyFailure_ = failure;
        historyRead_ = true;
    });
}

PastAnswersReading::~PastAnswersReading() {
    thread_.reset();
    server_.reset();
}

bool PastAnswersReading::finished() const {
    const std::lock_guard lock(mutex_);
    return historyRead_ && (!server_ || server_->finished());
}

std::vector<FirstAnswer> PastAnswersReading::take() {
    const std::optional<StudentRows> rows = server_ ? server_->take() : std::nullopt;
    const std::lock_guard lock(mutex_);
    return pastOnEveryMachine(here_, rows ? rows->questions : QList<StudentQuestionRow>(), count_);
}

QString PastAnswersReading::historyFailure() const {
    const std::lock_guard lock(mutex_);
    return historyFailure_;
}

QString PastAnswersReading::serverFailure() const {
    return server_ ? server_->failure() : QString();
}
