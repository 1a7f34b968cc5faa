// Delivery of bridge replies, shell events and document scripts into the page. Callers may be on any
// thread (update workers, key watchers); the work always runs on the GTK main loop, in the order sent.
#include <functional>
#include <memory>
#include <mutex>

#include "core/wipe.hpp"
#include "os/linux/linux_shell.hpp"

namespace kalemo::linux_os {

struct GtkPageChannel::Target {
    std::mutex mutex;
    WebKitWebView* view = nullptr;  // main thread only, guarded for attach/detach checks
};

namespace {

// Always queued, also from the main thread, so that messages keep the order they were sent in.
void on_main_loop(std::shared_ptr<GtkPageChannel::Target> target, std::function<void(WebKitWebView*)> work) {
    struct Job {
        std::shared_ptr<GtkPageChannel::Target> target;
        std::function<void(WebKitWebView*)> work;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* queued = static_cast<Job*>(data);
            WebKitWebView* view = nullptr;
            {
                std::lock_guard lock(queued->target->mutex);
                view = queued->target->view;
            }
            if (view) queued->work(view);
            return G_SOURCE_REMOVE;
        },
        new Job{std::move(target), std::move(work)}, [](gpointer data) { delete static_cast<Job*>(data); });
}

}  // namespace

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
    // A reply may carry the note: the script is wiped when its job is let go, run or not.
    struct WipedScript {
        std::string text;
        ~WipedScript() { wipe(text); }
    };
    auto script = std::make_shared<WipedScript>();
    script->text = page_delivery_script(message);
    wipe(message);
    on_main_loop(target_, [script](WebKitWebView* view) {
        const std::string& text = script->text;
        webkit_web_view_evaluate_javascript(view, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    });
}

void GtkPageChannel::set_document_script(std::string script) {
    on_main_loop(target_, [script = std::move(script)](WebKitWebView* view) { set_document_scripts(view, script); });
}

// Queued: the web view reports its lost process inside its own signal.
void GtkPageChannel::reload() {
    on_main_loop(target_, [](WebKitWebView* view) { webkit_web_view_reload(view); });
}

}  // namespace kalemo::linux_os
