#pragma once
// The end of a Windows session (logout, shutdown, restart): the system asks every top-level window
// (WM_QUERYENDSESSION), then says the session ends (WM_ENDSESSION) and ends the process as soon as
// that message is answered. The ordinary shut-down must run before the answer.
#include <windows.h>

#include <functional>

namespace kalemo::win32 {

// Main thread: what ends the program when the session ends.
void on_session_end(std::function<void()> shut_down);

// From the window procedure of `main`: true when `message` was one of the two and is answered by
// `result`.
bool handle_session_end(UINT message, WPARAM wparam, LRESULT& result);

}  // namespace kalemo::win32
