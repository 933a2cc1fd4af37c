#pragma once

#include <QThread>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

// A window manager's side of _NET_WM_PING on the test command's display (DISPLAY), as an X
// client of the test's own: it asks a window and times the answer that the window sends to the
// root window. A desktop offers to end a program whose window has not answered within 5 s.
class WindowManagerPing {
public:
    using Clock = std::chrono::steady_clock;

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
    static xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
        const auto length = static_cast<uint16_t>(std::strlen(name));
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, length, name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    }

    bool isAnswer(const xcb_client_message_event_t& event, uint32_t stamp) const {
        return event.type == protocols_ && event.data.data32[0] == ping_ &&
               event.data.data32[1] == stamp;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t protocols_ = XCB_ATOM_NONE, ping_ = XCB_ATOM_NONE;
};
