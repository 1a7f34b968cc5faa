#include "os/windows/win32_session_end.hpp"

#include <utility>

namespace kalemo::win32 {
namespace {

std::function<void()>& session_end() {
    static std::function<void()> shut_down;
    return shut_down;
}

}  // namespace

void on_session_end(std::function<void()> shut_down) { session_end() = std::move(shut_down); }

bool handle_session_end(UINT message, WPARAM wparam, LRESULT& result) {
    if (message == WM_QUERYENDSESSION) {
        // The session may end: nothing of the note is lost that the physician could still save here.
        result = TRUE;
        return true;
    }
    if (message != WM_ENDSESSION) return false;
    // NOTE: after this answer the system ends the process without another message, so the
    // shut-down runs now, on the window's own thread.
    if (wparam && session_end()) session_end()();
    result = 0;
    return true;
}

}  // namespace kalemo::win32
