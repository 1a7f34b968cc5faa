/*
 * Starts the service's process and guards the single record of it. The child gets an environment
 * rebuilt around this process's id, and a successful start passes ownership to the caller, who can
 * place it in the record. Queries, replacement and both stops take the same lock, and a stop moves
 * the child out first, so a second stop finds nothing.
 */
#include "core/backend.hpp"

#include <algorithm>
#include <utility>

#include "core/support_log.hpp"

namespace kalemo {

std::vector<std::string> service_environment(std::vector<std::string> inherited, unsigned long pid) {
    const std::string prefix = std::string(parent_pid_variable) + "=";
    // The "=" in the prefix spares longer names: KALEMO_PARENT_PID=7 is dropped,
    // KALEMO_PARENT_PID_X=7 stays.
    std::erase_if(inherited, [&](const std::string& entry) { return entry.starts_with(prefix); });
    inherited.push_back(prefix + std::to_string(pid));
    return inherited;
}

std::unique_ptr<ChildProcess> backend_baslat(ProcessSystem& system, std::ostream& errors) {
    const auto dir = system.executable_dir();
    if (!dir) return nullptr;
    const auto program = *dir / service_folder / service_executable;
    auto result = system.create(program, service_environment(system.environment(), system.current_process_id()));
    if (auto* child = std::get_if<std::unique_ptr<ChildProcess>>(&result)) return std::move(*child);
    errors << ("Kalemo backend baslatilamadi (" + program.string() + "): " + describe(std::get<OsError>(result)) + "\n")
           << std::flush;
    log_line(LogLine::service_not_started(std::get<OsError>(result).code));
    return nullptr;
}

void Backend::store(std::unique_ptr<ChildProcess> child) {
    // Declared before the guard and so destroyed after it: the old record is released once the
    // lock is free.
    std::unique_ptr<ChildProcess> old;
    std::lock_guard guard(lock_);
    old = std::exchange(child_, std::move(child));
}

bool Backend::holds_child() {
    std::lock_guard guard(lock_);
    return child_ != nullptr;
}

unsigned long Backend::child_id() {
    std::lock_guard guard(lock_);
    return child_ ? child_->id() : 0;
}

std::optional<int> Backend::child_exit_status() {
    std::lock_guard guard(lock_);
    return child_ ? child_->exit_status() : std::nullopt;
}

void backend_durdur(Backend& backend) {
    // Held through the wait, so other calls on this record block until the process has ended.
    std::lock_guard guard(backend.lock_);
    auto child = std::move(backend.child_);
    if (!child) return;
    child->kill();
    child->wait();
}

void backend_stop_at_exit(Backend& backend) {
    std::lock_guard guard(backend.lock_);
    auto child = std::move(backend.child_);
    if (child) child->kill();
}

}  // namespace kalemo
