#pragma once
// Starts a Windows release package, the NSIS installer, with the shell's "open" verb and its own
// switches: "/passive" (progress only, no questions), "/relaunch" (start the program when done) and
// "/wait-pid=N" (the shell's process id: the installer replaces no file until that process has ended).
#include <string>

#include "core/update_os.hpp"

namespace kalemo::win32 {

std::wstring installer_switches(unsigned long shell_pid);

class ShellExecuteInstallerLauncher final : public update::InstallerLauncher {
public:
    std::optional<std::string> launch(const std::filesystem::path& package) override;
};

}  // namespace kalemo::win32
