#include "os/linux/posix_settings_file.hpp"

#include <cerrno>
#include <cstring>

#include "os/linux/posix_private_file.hpp"

namespace kalemo::linux_os {

// Far above what two keys and a mode take; a larger file is not ours.
constexpr std::size_t largest_settings_file = 64 * 1024;

SettingsFile::Read PosixSettingsFile::read() {
    auto got = read_private_file(path_, largest_settings_file);
    if (got.bytes) return {std::move(got.bytes), {}};
    if (got.error == 0) return {std::nullopt, {}};
    return {std::nullopt, got.error == EFBIG ? std::string("dosya cok buyuk") : std::string(std::strerror(got.error))};
}

std::optional<std::string> PosixSettingsFile::replace(std::string_view bytes) {
    if (const auto failure = replace_private_file(path_, bytes)) return std::string(std::strerror(failure->error));
    return std::nullopt;
}

}  // namespace kalemo::linux_os
