#include "os/linux/linux_installer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "core/os_error.hpp"
#include "os/linux/linux_process.hpp"

extern char** environ;

namespace kalemo::linux_os {
namespace {

// makeself archives start with a shell script header that carries this marker.
bool looks_like_makeself(const std::filesystem::path& package) {
    std::ifstream in(package, std::ios::binary);
    std::string head(8192, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head.starts_with("#!/bin/sh") && head.find("Makeself") != std::string::npos;
}

}  // namespace

std::optional<std::string> MakeselfInstallerLauncher::launch(const std::filesystem::path& package) {
    if (!looks_like_makeself(package)) return std::string("The update package is not a self-extracting installer");

    // The package and its folder go once the installer is done with them, whatever its outcome:
    // nothing else uses them, and a package left behind would stay in the temporary folder.
    std::string shell = "/bin/sh";
    std::string command = "-c";
    std::string script =
        "/bin/sh \"$1\" --quiet -- --passive --relaunch; status=$?; rm -f -- \"$1\"; rmdir -- \"$2\" 2>/dev/null; "
        "exit $status";
    std::string name = "kalemo-setup";
    std::string path = package.string();
    std::string folder = package.parent_path().string();
    std::vector<char*> argv{shell.data(), command.data(), script.data(), name.data(), path.data(), folder.data(), nullptr};

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // NOTE: its own session, so the installer outlives this process and is not ended with its group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    int error = ::posix_spawn(&pid, shell.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) return describe(os_error_from_errno(error));
    return std::nullopt;
}

}  // namespace kalemo::linux_os
