#include "os/windows/win32_scheduler.hpp"

#include <utility>

namespace kalemo::win32 {

namespace {

constexpr UINT schedule_message = WM_APP + 0x4C1;

}  // namespace

Win32Scheduler::Win32Scheduler() {
    window_.on(schedule_message, [this](WPARAM id, LPARAM delay) { start(id, Millis{delay}); });
    window_.on(WM_TIMER, [this](WPARAM id, LPARAM) { run(id); });
}

Win32Scheduler::~Win32Scheduler() {
    std::lock_guard guard(lock_);
    for (const auto& [id, work] : waiting_) KillTimer(window_.handle(), id);
    waiting_.clear();
}

void Win32Scheduler::sleep(Millis duration) { Sleep(static_cast<DWORD>(duration.count())); }

// Through the window's queue, also on the window thread: the timer belongs to that thread.
void Win32Scheduler::after(Millis delay, std::function<void()> work) {
    UINT_PTR id = 0;
    {
        std::lock_guard guard(lock_);
        id = next_id_++;
        waiting_.emplace(id, std::move(work));
    }
    PostMessageW(window_.handle(), schedule_message, id, static_cast<LPARAM>(delay.count()));
}

void Win32Scheduler::start(UINT_PTR id, Millis delay) {
    // NOTE: a timer of 0 ms still waits for the next pass of the loop (USER_TIMER_MINIMUM).
    SetTimer(window_.handle(), id, static_cast<UINT>(delay.count()), nullptr);
}

void Win32Scheduler::run(UINT_PTR id) {
    KillTimer(window_.handle(), id);
    std::function<void()> work;
    {
        std::lock_guard guard(lock_);
        auto it = waiting_.find(id);
        if (it == waiting_.end()) return;
        work = std::move(it->second);
        waiting_.erase(it);
    }
    try {
        work();
    } catch (...) {
        // Delayed work ignores its own failures: nobody is left to report them to.
    }
}

}  // namespace kalemo::win32
