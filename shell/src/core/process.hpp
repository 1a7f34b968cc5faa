#pragma once
// What a platform must do for the service's process, and nothing more: create, kill, wait (or ask
// without waiting) and, by releasing the record, destroy. The rules of when and how live in backend.hpp.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/os_error.hpp"

namespace kalemo {

// A started child process. Destroying the record closes its handles and leaves the process running.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Ends the process as if it exited with status 1. A process that has already ended is not an
    // error; every failure is ignored.
    virtual void kill() = 0;
    // Blocks until the process has ended; failures are ignored.
    virtual void wait() = 0;
    // Its exit status once it has ended, nothing while it runs. Never blocks.
    virtual std::optional<int> exit_status() = 0;
    // The system's id of the process, as the port table names its owners.
    virtual unsigned long id() const = 0;
    // Calls `ended` once, as soon as the process has ended, from any thread; never after the record
    // is released. False when this system cannot watch, and the caller must look at exit_status.
    virtual bool watch_exit(std::function<void()> ended) {
        (void)ended;
        return false;
    }
};

using SpawnResult = std::variant<std::unique_ptr<ChildProcess>, OsError>;

class ProcessSystem {
public:
    virtual ~ProcessSystem() = default;
    // The folder holding the running executable, or nothing when the system cannot tell.
    virtual std::optional<std::filesystem::path> executable_dir() = 0;
    virtual unsigned long current_process_id() = 0;
    // The process's environment as "NAME=value" entries.
    virtual std::vector<std::string> environment() = 0;
    // Starts `program` with no arguments, exactly `environment`, no console window, and the
    // caller's standard streams and working directory.
    virtual SpawnResult create(const std::filesystem::path& program, const std::vector<std::string>& environment) = 0;
};

}  // namespace kalemo
