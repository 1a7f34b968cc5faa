#pragma once
// The Windows parts of the shell's work with the system, plugged into the application. `main` is the
// window `main`, asked about its focus when F8 is released.
#include <windows.h>

#include "core/application.hpp"

namespace kalemo::win32 {

void install_system(Application& app, const HWND& main);

}  // namespace kalemo::win32
