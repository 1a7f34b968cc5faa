#include "os/linux/linux_support.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace kalemo::linux_os {
namespace {

std::string os_release_name() {
    std::ifstream in("/etc/os-release");
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        std::string value = line.substr(12);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return "Linux";
}

std::string version(unsigned major, unsigned minor, unsigned micro) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

bool is_folder(const char* path) { return path && g_file_test(path, G_FILE_TEST_IS_DIR); }

}  // namespace

Json system_facts() {
    struct utsname name {};
    const std::string kernel = ::uname(&name) == 0 ? std::string(name.sysname) + " " + name.release : "Linux";
    return Json{
        {"sistem", os_release_name() + " (" + kernel + ")"},
        {"calisma_ortami", "WebKitGTK " +
                               version(webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()) +
                               ", GTK " + version(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version())},
    };
}

std::string proxy_mode() {
    for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return "ortam";
    }
    return "dogrudan";
}

std::optional<std::string> save_for_user(const std::string& name, const std::string& bytes) {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!is_folder(folder)) folder = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    if (!is_folder(folder)) folder = g_get_home_dir();
    g_autofree gchar* path = g_build_filename(folder, name.c_str(), nullptr);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    std::string_view rest = bytes;
    bool whole = true;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            whole = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0) whole = false;
    if (!whole) {
        ::unlink(path);
        return std::nullopt;
    }
    return std::string(path);
}

}  // namespace kalemo::linux_os
