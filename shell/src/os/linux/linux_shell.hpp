#pragma once
// The Linux shell: GTK 3 window, WebKitGTK web view, the page served from the custom scheme.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "core/bridge.hpp"
#include "core/context.hpp"
#include "core/page_host.hpp"
#include "core/window_place.hpp"

namespace kalemo::linux_os {

// The page's origin: the custom scheme serving the compiled-in page files.
inline constexpr std::string_view page_scheme = "kalemo";
inline constexpr std::string_view page_origin = "kalemo://localhost";

// Writes the text to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

// Builds the application context on a thread with an 8 MiB stack; a failure is fatal.
Context build_context_on_thread(PageTable pages);

// --- pieces of run(), one file each ---

// Answers kalemo:// requests from the page table.
void register_page_scheme(WebKitWebContext* web_context, PageTable pages);

// The web context with the page's persistent data folder and the page scheme.
WebKitWebContext* create_web_context(const Context& context);

// Messages into the page, from any thread; dropped once the view is gone.
class GtkPageChannel : public PageChannel {
public:
    GtkPageChannel();
    void attach(WebKitWebView* view);
    void detach();
    void deliver(std::string message) override;
    void set_document_script(std::string script) override;
    void reload() override;

    struct Target;

private:
    std::shared_ptr<Target> target_;
};

// The window `main` as the page may change it.
class GtkWindowControl : public WindowControl {
public:
    explicit GtkWindowControl(GtkWindow* window) : window_(window) {}
    void minimize() override;
    void close() override;
    void set_always_on_top(bool on) override;
    void start_drag() override;
    // The drag script asks after the press has gone through the page; the press is kept here.
    void remember_press(const GdkEventButton& event);
    // Told of each pin the page sets, once the window has it.
    void on_pinned(std::function<void(bool)> pinned) { pinned_ = std::move(pinned); }

private:
    GtkWindow* window_;
    std::function<void(bool)> pinned_;
    int press_button_ = 0;
    double press_root_x_ = 0, press_root_y_ = 0;
    guint32 press_time_ = 0;
};

// Creates the window `main` (not yet shown) from the configuration.
GtkWindow* create_main_window(const WindowConfig& config);

// Before the window is shown: where the physician left it, when that place is still on a monitor,
// else centred on the primary monitor; pinned as it was. Without a saved place it stays centred.
void open_at_saved_place(GtkWindow* window, const WindowConfig& config, const std::optional<WindowPlace>& saved);

// Creates the web view with its settings, the permission rule, the navigation and drop rules and the
// injected scripts; messages from the page go to `host`.
WebKitWebView* create_web_view(WebKitWebContext* web_context, PageHost& host, GtkWindowControl& window);

// The scripts every later document runs first: the notices it is to know, then the bridge script.
void set_document_scripts(WebKitWebView* view, const std::string& notices);

}  // namespace kalemo::linux_os
