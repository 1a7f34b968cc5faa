#include "os/windows/win32_update_platform.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "os/windows/win32_http.hpp"
#include "os/windows/win32_installer.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {

update::UpdatePlatform update_platform(ProcessSystem& processes) {
    update::UpdatePlatform platform;
    platform.http = std::make_unique<WinHttpClient>();
    platform.launcher = std::make_unique<ShellExecuteInstallerLauncher>();
    platform.processes = &processes;
    // Read at every check, so a feed set after start-up is used by the next one.
    platform.read_endpoint_override = []() -> std::optional<std::string> {
        const wchar_t* value = _wgetenv(L"KALEMO_GUNCELLEME_URL");
        if (!value) return std::nullopt;
        return to_utf8(value);
    };
    // NOTE: the installer is running and the service is already stopped; ending at once keeps the
    // old window from lingering beside the new one.
    platform.end_process = [] {
        std::fflush(nullptr);
        ExitProcess(0);
    };
    return platform;
}

}  // namespace kalemo::win32
