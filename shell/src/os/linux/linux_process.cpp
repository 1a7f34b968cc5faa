#include "os/linux/linux_process.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

extern char** environ;

namespace kalemo::linux_os {

namespace {

class PosixChild final : public ChildProcess {
public:
    explicit PosixChild(pid_t pid) : pid_(pid) {}
    ~PosixChild() override {
        if (watch_) {
            g_source_destroy(watch_);
            g_source_unref(watch_);
        }
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    PosixChild(const PosixChild&) = delete;
    PosixChild& operator=(const PosixChild&) = delete;

    // NOTE: an ended child that nobody waited for stays a zombie, so its pid cannot have been
    // reused by another process when a stop sends the signal. Once reaped, it is never signalled.
    void kill() override {
        std::lock_guard guard(lock_);
        if (!status_) ::kill(pid_, SIGKILL);
    }

    void wait() override {
        std::lock_guard guard(lock_);
        reap(0);
    }

    std::optional<int> exit_status() override {
        std::lock_guard guard(lock_);
        reap(WNOHANG);
        return status_;
    }

    unsigned long id() const override { return static_cast<unsigned long>(pid_); }

    // NOTE: a pidfd turns readable when the process ends and, unlike a GLib child watch, does not
    // reap it, so exit_status and the zombie rule of kill() stay as they are. It is watched on the
    // caller's main context (the window's loop, unless the caller runs another of its own).
    bool watch_exit(std::function<void()> ended) override {
        if (watch_) return false;
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd_ < 0) return false;
        watch_ = g_unix_fd_source_new(pidfd_, G_IO_IN);
        auto* callback = new std::function<void()>(std::move(ended));
        GUnixFDSourceFunc on_end = [](gint, GIOCondition, gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        };
        g_source_set_callback(watch_, G_SOURCE_FUNC(on_end), callback,
                              [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(watch_, g_main_context_get_thread_default());
        return true;
    }

private:
    void reap(int options) {
        if (status_) return;
        int status = 0;
        pid_t result = 0;
        while ((result = ::waitpid(pid_, &status, options)) == -1 && errno == EINTR) {
        }
        if (result == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (result == -1) status_ = -1;  // not our child any more: nothing left to wait for
    }

    const pid_t pid_;
    int pidfd_ = -1;
    GSource* watch_ = nullptr;
    std::mutex lock_;
    std::optional<int> status_;
};

}  // namespace

OsError os_error_from_errno(int code) { return OsError{code, std::strerror(code)}; }

std::optional<std::filesystem::path> PosixProcessSystem::executable_dir() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) return std::nullopt;
    return self.parent_path();
}

unsigned long PosixProcessSystem::current_process_id() { return static_cast<unsigned long>(::getpid()); }

std::vector<std::string> PosixProcessSystem::environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

SpawnResult PosixProcessSystem::create(const std::filesystem::path& program,
                                       const std::vector<std::string>& environment) {
    std::string path = program.string();
    std::vector<char*> argv{path.data(), nullptr};
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (error != 0) return os_error_from_errno(error);
    return std::make_unique<PosixChild>(pid);
}

}  // namespace kalemo::linux_os
