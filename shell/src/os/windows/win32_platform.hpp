#pragma once
// The Windows platform of the application: RegisterHotKey, SendInput, the clipboard API,
// CreateProcessW, WinHTTP, the NSIS installer through ShellExecuteW. Built on the window thread
// after the window `main` exists; `main` is asked about its focus when F8 is released.
#include <windows.h>

#include "core/platform.hpp"

namespace kalemo::win32 {

Platform platform(HWND main);

}  // namespace kalemo::win32
