#include "os/linux/posix_settings_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kalemo::linux_os {

namespace {

// Far above what two keys and a mode take; a larger file is not ours.
constexpr std::size_t largest_file = 64 * 1024;

std::string error_text() { return std::strerror(errno); }

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

SettingsFile::Read PosixSettingsFile::read() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {std::nullopt, errno == ENOENT ? std::string() : error_text()};
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const std::string why = error_text();
            ::close(fd);
            return {std::nullopt, why};
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > largest_file) {
            ::close(fd);
            return {std::nullopt, "dosya cok buyuk"};
        }
    }
    ::close(fd);
    return {std::move(bytes), {}};
}

std::optional<std::string> PosixSettingsFile::replace(std::string_view bytes) {
    const std::string folder = folder_of(path_);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return error_text();
    const std::string temporary = path_ + ".yeni";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return error_text();
    // An older file may have been made with a wider mode: the new one is the user's alone.
    const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    const std::string why = written ? std::string() : error_text();
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return why;
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        const std::string failure = error_text();
        ::unlink(temporary.c_str());
        return failure;
    }
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        ::fsync(folder_fd);
        ::close(folder_fd);
    }
    return std::nullopt;
}

}  // namespace kalemo::linux_os
