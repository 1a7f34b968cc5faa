#include "os/linux/linux_signals.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <memory>

namespace kalemo::linux_os {

void on_end_of_session(std::function<void()> end) {
    // NOTE: GLib turns the signal into a main-loop event, so `end` runs where the window lives and
    // not inside the signal handler.
    const auto shared = std::make_shared<std::function<void()>>(std::move(end));
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        g_unix_signal_add_full(
            G_PRIORITY_HIGH, signal,
            [](gpointer data) -> gboolean {
                (**static_cast<std::shared_ptr<std::function<void()>>*>(data))();
                return G_SOURCE_CONTINUE;
            },
            new std::shared_ptr<std::function<void()>>(shared),
            [](gpointer data) { delete static_cast<std::shared_ptr<std::function<void()>>*>(data); });
    }
}

}  // namespace kalemo::linux_os
