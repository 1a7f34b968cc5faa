#pragma once
// The Linux shell: GTK 3 window, WebKitGTK web view, the page served from the custom scheme.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "core/bridge.hpp"
#include "core/command_table.hpp"
#include "core/context.hpp"
#include "core/note_keeper.hpp"

namespace kalemo::linux_os {

// The page's origin: the custom scheme serving the compiled-in page files.
inline constexpr std::string_view page_scheme = "kalemo";
inline constexpr std::string_view page_origin = "kalemo://localhost";

// Writes the text to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

// Builds the application context on a thread with an 8 MiB stack; a failure is fatal.
Context build_context_on_thread(PageTable pages);

class SingleInstance;

// Selects GDK's X11 backend (XWayland in a Wayland session): the keys and the paste speak X11.
// Before anything of GTK starts.
void choose_x11_backend();

// Runs the event loop until the window `main` is closed and returns the process's exit status. Once the
// loop is ready it opens the window with the page, whose calls go to `commands`, and once the page's
// load has started it calls `set_up` with the page's shell events, before the page's first call is
// dispatched. A lost web process is
// reported to `note_keeper` before the page is loaded again. A later start of the program brings the
// window forward through `instance`. `shut_down` runs once the loop has ended, before the page's
// channel and bridge are gone.
using SetUp = std::function<void(EventSink& events)>;
int run(const Context& context, const CommandTable& commands, NoteKeeper& note_keeper, SingleInstance& instance,
        const SetUp& set_up, const std::function<void()>& shut_down);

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

private:
    struct Target;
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

private:
    GtkWindow* window_;
    int press_button_ = 0;
    double press_root_x_ = 0, press_root_y_ = 0;
    guint32 press_time_ = 0;
};

// Creates the window `main` (not yet shown) from the configuration.
GtkWindow* create_main_window(const WindowConfig& config);

// Creates the web view with its settings, the permission rule, the navigation and drop rules and the
// injected bridge; messages from the page go to `bridge`.
WebKitWebView* create_web_view(WebKitWebContext* web_context, Bridge& bridge, GtkWindowControl& window);

}  // namespace kalemo::linux_os
