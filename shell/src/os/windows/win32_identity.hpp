#pragma once
// What the executable's resources say about it: the installer kind it was packaged for (an RCDATA
// record named KALEMO_INSTALLER_KIND), which picks the release manifest's entry for updates; and
// what the installer recorded about the installation this executable belongs to.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/update_settings.hpp"

namespace kalemo::win32 {

// `module` null means the running executable.
std::optional<std::string> packaged_installer_kind(HMODULE module = nullptr);

// Machine-wide when HKLM "Software\Kalemo" records InstallScope "machine" with `folder` (the
// executable's own by default) as InstallDir; elevated when this process has administrator rights.
update::Installation installation(std::optional<std::filesystem::path> folder = std::nullopt);

}  // namespace kalemo::win32
