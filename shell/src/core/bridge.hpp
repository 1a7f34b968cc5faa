#pragma once
// The command bridge between the page and the shell. The injected page script sends each call as one
// JSON message; the bridge checks it against the access table (the command table's rows for
// commands, core/access.hpp for the rest), runs what is allowed and
// answers with one JSON message back into the page. Anything else is refused with a code and a text; a
// message that cannot even be answered (not JSON, no call id, wrong origin) is dropped with a line on
// standard error. A message is judged before it is read: its origin and frame, its size and the rate
// of calls; the page script puts "frame" (where the platform needs it) and "id" first, so that a
// message refused unread can still be answered. Messages from the page: {"id": N, "op": OP, ...}
// with OP one of
//   invoke {cmd, args}   listen {event}   unlisten {event}   heard {event}   emit {event, payload}
//   minimize   close   set_always_on_top {on}   start_drag
// Messages to the page: {"kind": "reply", "id", "ok", "value" | "error" (and "code" where the page
//   words the failure itself)} and
//   {"kind": "event", "event", "payload"}, with "seq": N on a notice and "ask": true on a question
//   the page script acknowledges with "heard".
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/command_table.hpp"
#include "core/page_notices.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

// The window operations the page may ask for, implemented by each OS layer for the window `main`.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void minimize() = 0;
    virtual void close() = 0;
    virtual void set_always_on_top(bool on) = 0;
    // Moves the window with the pointer from the press that the drag script saw.
    virtual void start_drag() = 0;
};

// Sent to the page when the window manager asks to close the window; the page asks the physician
// when the note would be lost, and closes the window itself through the close operation.
inline constexpr std::string_view close_request_event = "kapatma-istegi";

// The largest message the page may send (the note's markup is far smaller), and how many calls a
// second it may make; beyond either the call is refused unread.
inline constexpr std::size_t max_message_bytes = 4 * 1024 * 1024;
inline constexpr int max_calls_per_second = 100;

// Valid event names: letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

class Bridge {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `origin` is the page origin of this platform; messages from any other origin are dropped.
    Bridge(std::string origin, const CommandTable& commands, WindowControl& window, PageChannel& page,
           PageNotices& notices, Clock clock = std::chrono::steady_clock::now);

    // Where the platform cannot name the frame that sent a message, the page script of the top
    // frame alone knows `key` and sends it first in each message; any other message is dropped.
    void require_frame_key(std::string key) { frame_key_ = std::move(key); }

    // Main thread. `origin` is the sending document's origin (the sending frame's, where the
    // platform tells frames apart), `message` the text it posted.
    void handle(std::string_view origin, std::string_view message);

private:
    void refuse(const Json& id, CommandError error);
    // Refuses a message without reading it: answered when it begins with its call's id.
    void refuse_unread(std::string_view rest, CommandError error);
    bool over_rate();
    CommandReply reply_to(const Json& id);

    std::string origin_;
    const CommandTable& commands_;
    WindowControl& window_;
    PageChannel& page_;
    PageNotices& notices_;
    Clock clock_;
    std::string frame_key_;
    std::chrono::steady_clock::time_point window_start_{};
    int calls_in_window_ = 0;
};

}  // namespace kalemo
