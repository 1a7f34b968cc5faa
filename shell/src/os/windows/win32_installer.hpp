#pragma once
// Starts a Windows release package, the NSIS installer, with the shell's "open" verb and its own
// switches: "/passive" (progress only, no questions) and "/relaunch" (start the program when done).
#include "core/update_os.hpp"

namespace kalemo::win32 {

inline constexpr wchar_t installer_switches[] = L"/passive /relaunch";

class ShellExecuteInstallerLauncher final : public update::InstallerLauncher {
public:
    std::optional<std::string> launch(const std::filesystem::path& package) override;
};

}  // namespace kalemo::win32
