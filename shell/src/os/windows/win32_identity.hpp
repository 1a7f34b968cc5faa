#pragma once
// What the executable's resources say about it: the installer kind it was packaged for (an RCDATA
// record named KALEMO_INSTALLER_KIND), which picks the release manifest's entry for updates.
#include <windows.h>

#include <optional>
#include <string>

namespace kalemo::win32 {

// `module` null means the running executable.
std::optional<std::string> packaged_installer_kind(HMODULE module = nullptr);

}  // namespace kalemo::win32
