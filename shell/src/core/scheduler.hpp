#pragma once
// Time as the product's rules see it: a blocking pause, and work that runs later on its own,
// never on the caller's stack. Each platform runs it on its window thread's loop; tests use a
// virtual clock.
#include <chrono>
#include <functional>

namespace kalemo {

using Millis = std::chrono::milliseconds;

class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual void sleep(Millis duration) = 0;
    // Runs `work` once, `delay` from now. The caller never waits for it; its failures are its own.
    virtual void after(Millis delay, std::function<void()> work) = 0;
    // A steady clock, for waits whose own work (a slow call) takes time of its own.
    virtual Millis time() const {
        return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
    }
};

}  // namespace kalemo
