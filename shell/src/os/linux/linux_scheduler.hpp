#pragma once
// Delayed work on the window thread's main loop. The GTK clipboard and the X display connection
// belong to that thread, so the clipboard restore and the key-release samples run there.
#include "core/scheduler.hpp"

namespace kalemo::linux_os {

class GlibScheduler final : public Scheduler {
public:
    void sleep(Millis duration) override;
    void after(Millis delay, std::function<void()> work) override;  // callable from any thread
};

}  // namespace kalemo::linux_os
