#pragma once
// The background service's process: how it is started, and `Backend`, the lock around the
// optional child record that the exit stop and the update path take it out of.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/process.hpp"

namespace kalemo {

inline constexpr const char* parent_pid_variable = "KALEMO_PARENT_PID";
inline constexpr const char* service_folder = "backend";
#ifdef _WIN32
inline constexpr const char* service_executable = "kalemo-backend.exe";
#else
inline constexpr const char* service_executable = "kalemo-backend";
#endif

// The shell's environment with KALEMO_PARENT_PID set to `pid`, replacing every inherited value.
std::vector<std::string> service_environment(std::vector<std::string> inherited, unsigned long pid);

// Starts the service from the folder "backend" beside the executable. On failure writes
// "Kalemo backend baslatilamadi (<path>): <error>" to `errors` and returns nothing.
std::unique_ptr<ChildProcess> backend_baslat(ProcessSystem& system, std::ostream& errors);

class Backend {
public:
    Backend() = default;
    explicit Backend(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}

    // Replaces the record held; an old record is released (handles closed) without ending its process.
    void store(std::unique_ptr<ChildProcess> child);
    bool holds_child();
    // The held child's process id; 0 when nothing is held.
    unsigned long child_id();
    // The held child's exit status once it has ended; nothing while it runs or when nothing is held.
    std::optional<int> child_exit_status();

    friend void backend_durdur(Backend& backend);
    friend void backend_stop_at_exit(Backend& backend);

private:
    std::mutex lock_;
    std::unique_ptr<ChildProcess> child_;
};

// Takes the child out, ends it and waits until it has ended. Nothing held: nothing happens.
void backend_durdur(Backend& backend);
// The exit stop: like backend_durdur, but the process is not waited for.
void backend_stop_at_exit(Backend& backend);

}  // namespace kalemo
