#pragma once
// The window `main` on Windows: no caption (the page draws its title bar), the system's shadow and
// sizing edges, no maximize box; its inner size comes from the configuration in logical pixels,
// scaled with the monitor's DPI, never below the minimum, and it opens centred. Hidden until shown.
#include <windows.h>

#include "core/context.hpp"

namespace kalemo::win32 {

// The window class of `main`, by which a later start finds it.
inline constexpr const wchar_t* main_window_class = L"KalemoMain";

HWND create_main_window(const WindowConfig& config);

}  // namespace kalemo::win32
