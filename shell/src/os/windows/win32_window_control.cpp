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
    // NOTE: the page's message arrives after the press; a button released by then would leave the
    // system's move loop waiting for a release that never comes, the window stuck to the pointer.
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (!(GetAsyncKeyState(primary) & 0x8000)) return;
    // The press went to the web view, which holds the mouse capture; once it is released, a press
    // on the caption hands the move to the system's own loop, with snapping and all.
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

}  // namespace kalemo::win32
