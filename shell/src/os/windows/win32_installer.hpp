#pragma once
// Starts a Windows release package, the NSIS installer, with the shell's "open" verb and its own
// switches: "/passive" (progress only, no questions), "/relaunch" (start the program when done) and
// "/wait-pid=N" (the shell's process id: the installer replaces no file until that process has ended).
#include <string>

#include "core/update_os.hpp"

namespace kalemo::win32 {

// A machine-wide installation adds "/allusers".
std::wstring installer_switches(unsigned long shell_pid, bool machine_wide = false);

class ShellExecuteInstallerLauncher final : public update::InstallerLauncher {
public:
    // `ask_for_rights`: started with the "runas" verb, so that the system asks for administrator rights.
    explicit ShellExecuteInstallerLauncher(bool machine_wide = false, bool ask_for_rights = false)
        : machine_wide_(machine_wide), ask_for_rights_(ask_for_rights) {}
    std::optional<std::string> launch(const std::filesystem::path& package) override;

private:
    bool machine_wide_;
    bool ask_for_rights_;
};

}  // namespace kalemo::win32
