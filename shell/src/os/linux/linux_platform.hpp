#pragma once
// The Linux platform of the application: X11 keys and keystrokes, the GTK clipboard, posix_spawn,
// libcurl, the makeself installer. Built on the window thread once GTK has opened the display.
#include "core/platform.hpp"

namespace kalemo::linux_os {

Platform platform();

}  // namespace kalemo::linux_os
