#include "os/linux/posix_log_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/identity.hpp"

namespace kalemo::linux_os {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

std::string log_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = state && *state == '/' ? std::string(state) : std::string(home ? home : "") + "/.local/state";
    const std::string folder = base + "/" + std::string(identity::application_id);
    // mkdir -p with private folders of the program's own (the parents may already exist).
    for (std::size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1)) ::mkdir(folder.substr(0, at).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

PosixLogFiles::PosixLogFiles(std::string folder) : current_(folder + "/kalemo.log"), before_(current_ + ".1") {
    open();
}

PosixLogFiles::~PosixLogFiles() {
    if (fd_ >= 0) ::close(fd_);
}

void PosixLogFiles::open() {
    fd_ = ::open(current_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A file that an earlier version left readable to others becomes private.
    if (fd_ >= 0) ::fchmod(fd_, 0600);
}

std::size_t PosixLogFiles::size() {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
    return static_cast<std::size_t>(info.st_size);
}

void PosixLogFiles::append(std::string_view bytes) {
    if (fd_ < 0) return;
    // NOTE: O_APPEND writes a line of this size whole, so a crash leaves no half line behind.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void PosixLogFiles::rotate() {
    if (fd_ >= 0) ::close(fd_);
    std::rename(current_.c_str(), before_.c_str());
    open();
}

std::string PosixLogFiles::read_all() { return read_file(before_) + read_file(current_); }

}  // namespace kalemo::linux_os
