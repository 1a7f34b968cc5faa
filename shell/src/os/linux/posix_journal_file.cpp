#include "os/linux/posix_journal_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "core/os_error.hpp"
#include "core/support_log.hpp"

namespace kalemo::linux_os {

namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void log_failure(const char* what) {
    const int code = errno;
    std::cerr << "Kalemo not gunlugu " << what << ": " << describe(OsError{code, std::strerror(code)}) << '\n';
    log_line(LogLine::failure(LogCode("not-gunlugu"), LogCode("dosya"), code));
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

void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<std::string> PosixJournalFile::read() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

bool PosixJournalFile::replace(std::string_view bytes) {
    const std::string folder = folder_of(path_);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        log_failure("klasoru olusturulamadi");
        return false;
    }
    const std::string temporary = path_ + ".yeni";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        log_failure("yazilamadi");
        return false;
    }
    const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
    if (!written) log_failure("yazilamadi");
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        if (written) log_failure("yerine konamadi");
        ::unlink(temporary.c_str());
        return false;
    }
    sync_folder(folder);
    return true;
}

void PosixJournalFile::remove() {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) log_failure("silinemedi");
    ::unlink((path_ + ".yeni").c_str());
    sync_folder(folder_of(path_));
}

}  // namespace kalemo::linux_os
