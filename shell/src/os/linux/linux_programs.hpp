#pragma once
// Programs on the X display told apart by process: the X-Resource extension names the process of
// the client behind a window, so that a program with several connections (Wine reads the
// clipboard through a second one) is one program. Where the server cannot name it (a client over
// the network), the client's connection stands for the program.
#include <X11/Xlib.h>

#include <optional>

#include "core/clipboard.hpp"

namespace kalemo::linux_os {

// The program that created `window`; nothing when the window is this process's own.
std::optional<Program> program_of(Display* display, Window window);

// The window that has the keyboard focus: with the focus following the pointer (PointerRoot, as
// without a window manager), the deepest window under the pointer. None when nothing has it.
Window focused_window(Display* display);

}  // namespace kalemo::linux_os
