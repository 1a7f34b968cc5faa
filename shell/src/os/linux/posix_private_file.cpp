/*
 * Reads, replaces and removes one small file with plain POSIX calls, reporting failures as errno
 * values. A replacement goes in a fixed order: folder, temporary file beside the target, mode,
 * bytes, fsync, rename, then a sync of the folder. Until the rename the old file stays untouched,
 * and a failure after the temporary file is opened unlinks it. The temporary name is fixed for
 * each path, so two replacements of one path must not run at once.
 */
#include "os/linux/posix_private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kalemo::linux_os {
namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string temporary_of(const std::string& path) { return path + ".yeni"; }

bool make_folder(const std::string& folder, bool make_parents) {
    if (make_parents) {
        // Starts past the leading slash and makes each prefix in turn: for "/home/a/.config" that
        // is "/home", then "/home/a"; the whole path is made after the loop.
        for (std::size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
            if (::mkdir(folder.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    // A folder that is already there counts as success and keeps the mode it has.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// write may take only part of the bytes, so the rest is offered again until none is left; an
// interrupted call is repeated.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The rename itself reaches the disk only with its folder.
void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

PrivateFileRead read_private_file(const std::string& path, std::size_t largest) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {std::nullopt, errno == ENOENT ? 0 : errno};
    std::string bytes;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return {std::nullopt, error};
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // Checked after each chunk, so a file of exactly `largest` bytes passes and memory use
        // stays within one buffer of the limit.
        if (bytes.size() > largest) {
            ::close(fd);
            return {std::nullopt, EFBIG};
        }
    }
    ::close(fd);
    return {std::move(bytes), 0};
}

std::optional<PrivateFileFailure> replace_private_file(const std::string& path, std::string_view bytes,
                                                       bool make_parents) {
    const std::string folder = folder_of(path);
    if (!make_folder(folder, make_parents)) return PrivateFileFailure{"klasor", errno};
    const std::string temporary = temporary_of(path);
    // O_TRUNC empties a temporary file left by an interrupted run; O_NOFOLLOW refuses a symbolic
    // link in its place.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return PrivateFileFailure{"yazma", errno};
    // An older file may have been made with a wider mode: the new one is the user's alone.
    const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    // Taken before close can change it; it has a meaning only when `written` is false.
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return PrivateFileFailure{"yazma", error};
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int failure = errno;
        ::unlink(temporary.c_str());
        return PrivateFileFailure{"yerine-koyma", failure};
    }
    sync_folder(folder);
    return std::nullopt;
}

int remove_private_file(const std::string& path) {
    // The error is fixed here, before the second unlink sets errno again, usually because there is
    // no temporary file. A missing target counts as removed.
    const int error = ::unlink(path.c_str()) != 0 && errno != ENOENT ? errno : 0;
    ::unlink(temporary_of(path).c_str());
    sync_folder(folder_of(path));
    return error;
}

}  // namespace kalemo::linux_os
