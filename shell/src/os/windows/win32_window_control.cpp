#include "os/windows/win32_window_control.hpp"

#include "os/windows/win32_window.hpp"

namespace kalemo::win32 {

void Win32WindowControl::minimize() {
    ShowWindow(window_, SW_MINIMIZE);
}

void Win32WindowControl::close() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
}

void Win32WindowControl::set_always_on_top(bool on) {
    SetWindowPos(window_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (pinned_) pinned_(on);
}

// Asked for inside the web view's message handler, where the system's modal move loop must not run
// (nothing else of WebView2 would be delivered until the button is released): the window starts it.
void Win32WindowControl::start_drag() { PostMessageW(window_, move_message, 0, 0); }

}  // namespace kalemo::win32
