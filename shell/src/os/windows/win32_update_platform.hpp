#pragma once
// The update commands' platform on Windows: WinHTTP, the NSIS installer started with ShellExecute,
// the feed override from the environment, and the hand-over exit.
#include "core/process.hpp"
#include "core/update_commands.hpp"

namespace kalemo::win32 {

update::UpdatePlatform update_platform(ProcessSystem& processes);

}  // namespace kalemo::win32
