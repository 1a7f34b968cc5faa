// Downloads and verifies one update package through the shell's own code (the core's updater
// with the libcurl client), then prints the time taken and the process's peak memory growth.
//   update_download URL SIGNATURE_BASE64 PUBLIC_KEY_BASE64 VERSION
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/updater.hpp"
#include "os/linux/linux_http.hpp"

namespace {

// Peak resident memory so far, in KiB.
long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: update_download URL SIGNATURE PUBLIC_KEY VERSION\n");
        return 2;
    }
    kalemo::linux_os::CurlHttpClient http;
    kalemo::update::Settings settings;
    settings.public_key = argv[3];
    settings.current_version = "0.0.1";
    settings.package_file_name = "package.run";
    settings.temp_root = std::filesystem::temp_directory_path();
    auto made = kalemo::update::Updater::make(settings, http);
    if (auto* error = std::get_if<std::string>(&made)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    auto& updater = std::get<kalemo::update::Updater>(made);

    const long before = peak_kib();
    std::uint64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    auto result = updater.download({argv[4], argv[1], argv[2]},
                                   [&](std::size_t length, std::optional<std::uint64_t>) { bytes += length; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (auto* error = std::get_if<std::string>(&result)) {
        std::fprintf(stderr, "download failed: %s\n", error->c_str());
        return 1;
    }
    const long after = peak_kib();
    std::printf("shell: %.1f MB in %.2f s = %.1f MB/s, verified; peak memory %ld KiB before, %ld KiB after (+%.1f MiB)\n",
                static_cast<double>(bytes) / 1e6, seconds, static_cast<double>(bytes) / 1e6 / seconds, before, after,
                static_cast<double>(after - before) / 1024.0);
    return 0;
}
