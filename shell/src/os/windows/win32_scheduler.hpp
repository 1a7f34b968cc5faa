#pragma once
// Delayed work on the window thread, as GLib runs it on Linux: a timer of a hidden window per piece
// of work, run by the thread's message loop. The clipboard window, the hot-key state and the page's
// channel all belong to that thread, so the paster's, the shortcuts' and the supervisor's timers run
// there, never on a thread of their own. Work still waiting when the scheduler goes never runs.
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/scheduler.hpp"
#include "os/windows/win32_message_window.hpp"

namespace kalemo::win32 {

class Win32Scheduler final : public Scheduler {
public:
    Win32Scheduler();  // on the window thread
    ~Win32Scheduler() override;
    Win32Scheduler(const Win32Scheduler&) = delete;
    Win32Scheduler& operator=(const Win32Scheduler&) = delete;

    void sleep(Millis duration) override;
    void after(Millis delay, std::function<void()> work) override;  // callable from any thread

private:
    void start(UINT_PTR id, Millis delay);
    void run(UINT_PTR id);

    MessageWindow window_;
    std::mutex lock_;
    UINT_PTR next_id_ = 1;
    std::map<UINT_PTR, std::function<void()>> waiting_;
};

}  // namespace kalemo::win32
