#pragma once
// The focus question of F8: is this window the desktop's active window and does it (or one of its
// children, such as the web view) hold the keyboard focus? Answered from any thread.
#include <windows.h>

#include <optional>

namespace kalemo::win32 {

std::optional<bool> window_has_focus(HWND window);

}  // namespace kalemo::win32
