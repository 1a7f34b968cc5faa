#pragma once
// The update commands' platform on Linux: libcurl, the makeself installer, the feed override from
// the environment, and the hand-over exit.
#include "core/process.hpp"
#include "core/update_commands.hpp"

namespace kalemo::linux_os {

update::UpdatePlatform update_platform(ProcessSystem& processes);

}  // namespace kalemo::linux_os
