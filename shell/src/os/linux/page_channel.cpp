// Delivery of bridge replies and shell events into the page. Callers may be on any thread (update
// workers, key watchers); the script always runs on the GTK main loop, in the order sent.
#include <memory>
#include <mutex>

#include "core/wipe.hpp"
#include "os/linux/linux_shell.hpp"

namespace kalemo::linux_os {

struct GtkPageChannel::Target {
    std::mutex mutex;
    WebKitWebView* view = nullptr;  // main thread only, guarded for attach/detach checks
};

GtkPageChannel::GtkPageChannel() : target_(std::make_shared<Target>()) {}

void GtkPageChannel::attach(WebKitWebView* view) {
    std::lock_guard lock(target_->mutex);
    target_->view = view;
}

void GtkPageChannel::detach() {
    std::lock_guard lock(target_->mutex);
    target_->view = nullptr;
}

void GtkPageChannel::deliver(std::string message) {
    struct Job {
        std::shared_ptr<Target> target;
        std::string script;
    };
    auto* job = new Job{target_, page_delivery_script(message)};
    wipe(message);
    // Always queued, also from the main thread, so that messages keep the order they were sent in.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* queued = static_cast<Job*>(data);
            WebKitWebView* view = nullptr;
            {
                std::lock_guard lock(queued->target->mutex);
                view = queued->target->view;
            }
            if (view) {
                webkit_web_view_evaluate_javascript(view, queued->script.c_str(),
                                                    static_cast<gssize>(queued->script.size()),
                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
            }
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) {
            // A reply may carry the note.
            std::unique_ptr<Job> done(static_cast<Job*>(data));
            wipe(done->script);
        });
}

}  // namespace kalemo::linux_os
