// The desktop never takes the program for hung: while a cadence sounds (some 4.5 s on the
// window's thread), the window answers the window manager's ping (_NET_WM_PING) at once, as a
// window manager asks it, on the virtual display; the clicks made meanwhile still wait for the
// cadence's end (EndToEndTest).
#include "tools/harness/ProgramOnDisplay.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRect>
#include <QThread>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto length = static_cast<uint16_t>(std::strlen(name));
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, length, name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

// A window manager's side of the ping: it asks the window and waits for the answer that the
// window sends to the root window.
class WindowManagerPing {
public:
    WindowManagerPing() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        protocols_ = atom(connection_, "WM_PROTOCOLS");
        ping_ = atom(connection_, "_NET_WM_PING");
        // The toolkit sends its answer to the clients that watch the root window's structure.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~WindowManagerPing() { xcb_disconnect(connection_); }
    WindowManagerPing(const WindowManagerPing&) = delete;
    WindowManagerPing& operator=(const WindowManagerPing&) = delete;

    bool connected() const { return xcb_connection_has_error(connection_) == 0; }

    // Whether the window says it answers pings, as a window manager checks first.
    bool announced(xcb_window_t window) {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection_, 0, window, protocols_, XCB_ATOM_ATOM, 0, 32);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        bool found = false;
        if (reply) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int k = 0; k < count; ++k)
                found = found || atoms[k] == ping_;
        }
        std::free(reply);
        return found;
    }

    // Pings the window and gives the time until its answer, or nothing within `limit`.
    std::optional<Clock::duration> ping(xcb_window_t window, uint32_t stamp,
                                        Clock::duration limit) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols_;
        message.data.data32[0] = ping_;
        message.data.data32[1] = stamp;
        message.data.data32[2] = window;
        const Clock::time_point sent = Clock::now();
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
        while (Clock::now() - sent < limit) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool answer =
                    (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                    isAnswer(*reinterpret_cast<xcb_client_message_event_t*>(event), stamp);
                std::free(event);
                if (answer)
                    return Clock::now() - sent;
            }
            QThread::usleep(500);
        }
        return std::nullopt;
    }

private:
    bool isAnswer(const xcb_client_message_event_t& event, uint32_t stamp) const {
        return event.type == protocols_ && event.data.data32[0] == ping_ &&
               event.data.data32[1] == stamp;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t protocols_ = XCB_ATOM_NONE, ping_ = XCB_ATOM_NONE;
};

// When the program began to ask its first question, waiting up to 30 s.
std::optional<Clock::time_point> firstAsked(const ProgramOnDisplay& orbelune) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        if (const std::vector<AskedQuestion> asked = orbelune.askedQuestions(); !asked.empty())
            return asked.front().at;
        QThread::msleep(20);
    }
    return std::nullopt;
}

} // namespace

TEST(WindowPing, theWindowAnswersThePingWhileACadenceSounds) {
    if (const QString why = ProgramOnDisplay::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    WindowManagerPing manager;
    ASSERT_TRUE(manager.connected());
    ProgramOnDisplay orbelune;
    orbelune.setEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                            QStringLiteral("orbelune.exercise.debug=true"));
    ASSERT_TRUE(orbelune.start());
    const QString window = orbelune.mainWindow();
    ASSERT_FALSE(window.isEmpty()) << "the main window did not appear";
    QThread::msleep(500); // let it settle after being mapped
    const auto id = static_cast<xcb_window_t>(window.toULong());
    ASSERT_TRUE(manager.announced(id)) << "the window does not list _NET_WM_PING";
    ASSERT_TRUE(manager.ping(id, 1, 5s)) << "no answer to a ping at rest";

    orbelune.clickAt(window, QRect(179, 375, 66, 66).center()); // BitBtn1: a new question
    const std::optional<Clock::time_point> asked = firstAsked(orbelune);
    ASSERT_TRUE(asked) << "no question asked: " << orbelune.errors().toStdString();
    // Into the cadence's first and second chords, each held some 1.5 s.
    uint32_t stamp = 2;
    for (const auto into : {700ms, 2200ms}) {
        std::this_thread::sleep_until(*asked + into);
        const std::optional<Clock::duration> answered = manager.ping(id, stamp++, 10s);
        ASSERT_TRUE(answered) << "no answer within 10 s, " << into.count() << " ms into it";
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*answered);
        RecordProperty("answerMs" + std::to_string(into.count()), static_cast<int>(ms.count()));
        std::printf("ping %lld ms into the cadence: answered after %lld ms\n",
                    static_cast<long long>(into.count()), static_cast<long long>(ms.count()));
        EXPECT_LT(ms, 500ms) << into.count() << " ms into the cadence: answered after "
                             << ms.count() << " ms";
    }
}
