#include "os/windows/win32_focus.hpp"

namespace kalemo::win32 {

std::optional<bool> window_has_focus(HWND window) {
    if (!window || !IsWindow(window)) return std::nullopt;
    if (GetForegroundWindow() != window) return false;
    // NOTE: GetFocus() only answers for the calling thread; the release watcher is another thread,
    // so the window thread's focus is read through its GUI thread information.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return std::nullopt;
    if (info.hwndActive != window) return false;
    return info.hwndFocus == window || (info.hwndFocus && IsChild(window, info.hwndFocus));
}

}  // namespace kalemo::win32
