#pragma once
// The Linux platform of the application: X11 keys and keystrokes, the GTK clipboard, posix_spawn,
// libcurl, the makeself installer, the keyring (libsecret) and the data folder for the note's journal.
// Built on the window thread once GTK has opened the display.
#include "core/platform.hpp"

namespace kalemo::linux_os {

Platform platform();

}  // namespace kalemo::linux_os
