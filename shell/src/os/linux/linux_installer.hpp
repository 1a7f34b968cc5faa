#pragma once
// Starts a Linux release package, a self-extracting makeself installer, detached from the shell
// with its switches: "--passive" (no questions) and "--relaunch" (start the program when done).
#include "core/update_os.hpp"

namespace kalemo::linux_os {

class MakeselfInstallerLauncher final : public update::InstallerLauncher {
public:
    std::optional<std::string> launch(const std::filesystem::path& package) override;
};

}  // namespace kalemo::linux_os
