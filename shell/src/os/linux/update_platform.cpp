#include "os/linux/update_platform.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "os/linux/curl_http.hpp"
#include "os/linux/makeself_installer.hpp"

namespace kalemo::linux_os {

update::UpdatePlatform update_platform(ProcessSystem& processes) {
    update::UpdatePlatform platform;
    platform.http = std::make_unique<CurlHttpClient>();
    platform.launcher = std::make_unique<MakeselfInstallerLauncher>();
    platform.processes = &processes;
    platform.read_endpoint_override = []() -> std::optional<std::string> {
        const char* value = std::getenv("KALEMO_GUNCELLEME_URL");
        if (!value) return std::nullopt;
        return std::string(value);
    };
    // NOTE: the installer is running and the service is already stopped; nothing is left to save,
    // and ending at once keeps the old window from lingering beside the new one.
    platform.end_process = [] {
        std::fflush(nullptr);
        ::_exit(0);
    };
    return platform;
}

}  // namespace kalemo::linux_os
