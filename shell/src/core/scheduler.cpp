#include "core/scheduler.hpp"

#include <thread>

namespace kalemo {

void ThreadScheduler::sleep(Millis duration) { std::this_thread::sleep_for(duration); }

void ThreadScheduler::after(Millis delay, std::function<void()> work) {
    std::thread([delay, work = std::move(work)] {
        std::this_thread::sleep_for(delay);
        try {
            work();
        } catch (...) {
            // Delayed work ignores its own failures: nobody is left to report them to.
        }
    }).detach();
}

}  // namespace kalemo
