#include "os/windows/win32_window_control.hpp"

namespace kalemo::win32 {

void Win32WindowControl::minimize() {
    ShowWindow(window_, SW_MINIMIZE);
}

void Win32WindowControl::close() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
}

void Win32WindowControl::set_always_on_top(bool on) {
    SetWindowPos(window_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32WindowControl::start_drag() {
    // NOTE: the press went to the web view, which holds the mouse capture; once it is released,
    // a press on the caption hands the move to the system's own loop, with snapping and all.
    ReleaseCapture();
    SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

}  // namespace kalemo::win32
