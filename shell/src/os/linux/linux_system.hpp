#pragma once
// The Linux parts of the shell's work with the system, plugged into the application.
#include "core/application.hpp"

namespace kalemo::linux_os {

void install_system(Application& app);

}  // namespace kalemo::linux_os
