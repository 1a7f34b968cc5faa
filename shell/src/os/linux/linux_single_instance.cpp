#include "os/linux/linux_single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

namespace kalemo::linux_os {
namespace {

constexpr const char* lock_name = "kalemo-desktop.lock";
constexpr const char* socket_name = "kalemo-desktop.sock";

bool address_of(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// The running program may still be setting up its socket: ask for a few seconds, then give up
// quietly; it is running either way.
void ask_to_raise(const std::filesystem::path& path) {
    sockaddr_un address{};
    if (!address_of(path, address)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // The running program may close its end before this is written: no SIGPIPE for that.
            const char request[] = "raise\n";
            [[maybe_unused]] const auto sent = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
            ::close(fd);
            return;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
}

gboolean on_request(gint, GIOCondition, gpointer data) {
    static_cast<SingleInstance*>(data)->answer();
    return G_SOURCE_CONTINUE;
}

}  // namespace

SingleInstance::SingleInstance(int lock, int listener, std::filesystem::path socket)
    : lock_(lock), listener_(listener), socket_(std::move(socket)) {
    if (listener_ >= 0) source_ = g_unix_fd_add(listener_, G_IO_IN, on_request, this);
}

SingleInstance::~SingleInstance() {
    if (source_) g_source_remove(source_);
    if (listener_ >= 0) {
        ::close(listener_);
        std::filesystem::remove(socket_);
    }
    if (lock_ >= 0) ::close(lock_);
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& folder) {
    const auto lock_path = folder / lock_name;
    const auto socket_path = folder / socket_name;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        std::cerr << "Kalemo tek kopya kilidi acilamadi (" << lock_path.string() << "): " << std::strerror(errno)
                  << '\n';
        return std::unique_ptr<SingleInstance>(new SingleInstance(-1, -1, {}));
    }
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        ask_to_raise(socket_path);
        return nullptr;
    }
    // The lock is ours, so a socket file left there is a crashed run's.
    std::filesystem::remove(socket_path, error);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    if (listener >= 0 &&
        (!address_of(socket_path, address) ||
         ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)) {
        ::close(listener);
        listener = -1;
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(lock, listener, socket_path));
}

void SingleInstance::on_raise(std::function<void()> raise) { raise_ = std::move(raise); }

void SingleInstance::answer() {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    ::close(connection);
    if (raise_) raise_();
}

}  // namespace kalemo::linux_os
