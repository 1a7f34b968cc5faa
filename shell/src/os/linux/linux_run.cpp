// kalemo-desktop on Linux: GTK 3, WebKitGTK 4.1 and X11 (XWayland in a Wayland session).
//
// What this platform does of the product's behaviours:
//   [x] the window manager's close asks the page (the page host decides)
//   [x] a lost page process brings the page and the note back
//   [x] files and links dropped on the window are refused
//   [x] zoom locked (keyboard, wheel, pinch)
//   [x] background throttling off (hidden-page timers, animations, media)
//   [x] global F8 and F9 (an X11 grab; in a Wayland session only while an X11 window is in front)
//   [x] the note given only to F8's target, told by process (X-Resource), and only after the keys
//   [x] the transfer's receipt (the target's focused element over AT-SPI)
//   [x] a failed transfer told by a desktop notification
//   [x] clipboard-history marks (x-kde-passwordManagerHint)
//   [x] one program per user (a lock and a socket in the runtime folder, used only when private)
//   [x] the end of a session (SIGTERM, SIGHUP, SIGINT) runs the ordinary shut-down
//   [ ] global keys in a Wayland session while a Wayland window is in front
#include <gdk/gdkx.h>

#include <iostream>
#include <memory>
#include <string>

#include "core/application.hpp"
#include "core/page_table.hpp"
#include "core/startup.hpp"
#include "os/linux/linux_platform.hpp"
#include "os/linux/linux_private_folders.hpp"
#include "os/linux/linux_scheduler.hpp"
#include "os/linux/linux_shell.hpp"
#include "os/linux/linux_signals.hpp"
#include "os/linux/linux_single_instance.hpp"
#include "os/linux/linux_window_place.hpp"

namespace kalemo {

namespace linux_os {

namespace {

struct Shell {
    Application& app;
    const Context& context;
    SingleInstance& instance;
    WebKitWebContext* web_context = nullptr;
    GtkPageChannel channel;
    std::unique_ptr<GtkWindowControl> window;
    GlibScheduler scheduler{};
    std::unique_ptr<WindowPlaceKeeper> place{};
};

PageHost& host_of(gpointer data) { return static_cast<Shell*>(data)->app.page_host(); }

void on_window_destroyed(GtkWidget*, gpointer data) {
    static_cast<Shell*>(data)->place->flush();
    static_cast<Shell*>(data)->channel.detach();
    gtk_main_quit();
}

gboolean on_close_request(GtkWidget*, GdkEvent*, gpointer data) { return host_of(data).close_requested() ? FALSE : TRUE; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_STARTED) host_of(data).document_started();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    host_of(data).page_process_lost();
}

// Each move and resize of the window, as the window manager (or its absence) reports it.
gboolean on_configured(GtkWidget* widget, GdkEvent*, gpointer data) {
    if (const auto place = current_window_place(GTK_WINDOW(widget))) {
        static_cast<Shell*>(data)->place->moved(*place);
    }
    return FALSE;
}

// The window as the physician left it, remembered as it changes (see core/window_place.hpp).
void remember_window_place(Shell& shell, GtkWindow* window) {
    const std::string path = window_place_path();
    const auto saved = read_saved_window_place(path);
    open_at_saved_place(window, shell.context.main_window, saved);
    shell.place = std::make_unique<WindowPlaceKeeper>(
        shell.scheduler, saved.value_or(WindowPlace{}), [path](const WindowPlace& place) { save_window_place(path, place); },
        shell.app.page_host().events());
    shell.window->on_pinned([&shell](bool on) { shell.place->pinned(on); });
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configured), &shell);
}

gboolean on_loop_ready(gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    const WindowConfig& config = shell->context.main_window;
    PageHost& host = shell->app.page_host();

    GtkWindow* window = create_main_window(config);
    shell->window = std::make_unique<GtkWindowControl>(window);
    remember_window_place(*shell, window);
    WebKitWebView* view = create_web_view(shell->web_context, host, *shell->window);
    shell->channel.attach(view);
    host.attach(std::string(page_origin), *shell->window, shell->channel);
    // NOTE: the minimum goes on the content, not as a window hint: GTK then adds its decoration
    // (shadow and resize border) itself, while a hint would count the decoration into the minimum.
    gtk_widget_set_size_request(GTK_WIDGET(view), config.min_width, config.min_height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), shell);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_close_request), shell);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), shell);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), shell);

    const std::string address = std::string(page_origin) + "/" + config.content;
    webkit_web_view_load_uri(view, address.c_str());
    gtk_widget_show(GTK_WIDGET(view));
    gtk_window_present(window);
    // After the load has set the web view's processes going: the service starts meanwhile and is
    // ready long before the first document, which gets its state with the document's script. Keys
    // and clipboard are set up when that document starts.
    shell->app.use_platform(platform());
    shell->instance.on_raise([window] {
        gtk_window_deiconify(window);
        // NOTE: window managers refuse to hand focus to a request without a recent timestamp.
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        gtk_window_present_with_time(
            window, surface && GDK_IS_X11_WINDOW(surface) ? gdk_x11_get_server_time(surface) : GDK_CURRENT_TIME);
    });
    return G_SOURCE_REMOVE;
}

// Selects GDK's X11 backend (XWayland in a Wayland session): the keys and the paste speak X11.
void choose_x11_backend() {
    gdk_set_allowed_backends("x11");
    // The web view's own processes start GDK from the environment: the same backend there, and a
    // GDK_BACKEND naming another one would leave this process with no display at all.
    g_setenv("GDK_BACKEND", "x11", TRUE);
}

}  // namespace

}  // namespace linux_os

int run(Application& app) {
    linux_os::choose_x11_backend();
    linux_os::keep_new_files_private();
    // A second start only brings the first one's window forward.
    const auto instance = linux_os::SingleInstance::claim(linux_os::private_runtime_folder(std::cerr));
    if (!instance) return 0;

    const Context context = linux_os::build_context_on_thread(compiled_pages());
    if (!gtk_init_check(nullptr, nullptr)) {
        const gchar* display = gdk_get_display_arg_name();
        linux_os::fatal(cannot_start_line(std::string("cannot open display ") +
                                          (display ? display : g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "")));
    }
    linux_os::Shell shell{app, context, *instance, linux_os::create_web_context(context), {}, nullptr};

    g_idle_add_full(G_PRIORITY_HIGH, linux_os::on_loop_ready, &shell, nullptr);
    linux_os::on_end_of_session([&shell] { shell.window ? shell.window->close() : gtk_main_quit(); });
    gtk_main();
    instance->on_raise({});
    // While the channel still exists: late answers then find a detached page.
    app.shut_down();
    // The physician's own text, put back by the shut-down, outlives the program through a
    // clipboard manager as text the program had not touched would.
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return 0;
}

}  // namespace kalemo
