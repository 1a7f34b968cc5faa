/*
 * Judges folders by owner, type and mode, and uses that to pick a runtime folder or to close a
 * tree to other accounts. The umask covers only what is created after it is set; make_private
 * deals with what already exists.
 */
#include "os/linux/linux_private_folders.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace kalemo::linux_os {

namespace fs = std::filesystem;

void keep_new_files_private() { ::umask(077); }

bool private_folder(const fs::path& folder) {
    struct stat info {};
    // lstat looks at the link itself, so a link to a private folder is refused too.
    if (::lstat(folder.c_str(), &info) != 0) return false;
    // Any permission bit for group or others fails the test: 0700 passes, 0750 does not.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

void make_private(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    struct stat info {};
    // A link, a plain file or another user's folder is left as it is, contents included.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return;
    ::chmod(folder.c_str(), 0700);
    // Links are left alone: what they point to is not ours to change.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // An entry that vanished during the walk or belongs to someone else is skipped.
        if (::lstat(it->path().c_str(), &info) != 0 || info.st_uid != ::getuid()) continue;
        if (S_ISDIR(info.st_mode)) ::chmod(it->path().c_str(), 0700);
        else if (S_ISREG(info.st_mode)) ::chmod(it->path().c_str(), 0600);
    }
}

fs::path choose_runtime_folder(const char* runtime, const fs::path& fallback, std::ostream& errors) {
    // An unset or empty `runtime` goes to the fallback without a message.
    if (runtime && *runtime && private_folder(runtime)) return runtime;
    if (runtime && *runtime) {
        errors << "Kalemo: calisma klasoru " << runtime << " yalnizca bu kullanicinin degil; " << fallback.string()
               << " kullaniliyor\n"
               << std::flush;
    }
    std::error_code error;
    fs::create_directories(fallback.parent_path(), error);
    ::mkdir(fallback.c_str(), 0700);
    ::chmod(fallback.c_str(), 0700);
    return fallback;
}

fs::path private_runtime_folder(std::ostream& errors) {
    return choose_runtime_folder(g_getenv("XDG_RUNTIME_DIR"), fs::path(g_get_user_cache_dir()) / "kalemo-desktop-run",
                                 errors);
}

}  // namespace kalemo::linux_os
