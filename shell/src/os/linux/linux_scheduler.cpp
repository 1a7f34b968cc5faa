#include "os/linux/linux_scheduler.hpp"

#include <glib.h>

#include <memory>
#include <thread>

namespace kalemo::linux_os {

void GlibScheduler::sleep(Millis duration) { std::this_thread::sleep_for(duration); }

void GlibScheduler::after(Millis delay, std::function<void()> work) {
    auto* task = std::make_unique<std::function<void()>>(std::move(work)).release();
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (...) {
                // Delayed work ignores its own failures: nobody is left to report them to.
            }
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
}

}  // namespace kalemo::linux_os
