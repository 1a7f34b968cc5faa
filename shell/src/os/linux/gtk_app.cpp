// The event loop on GTK, on the main thread; when it is ready, the window `main` with the page, then
// the set-up.
#include <iostream>
#include <memory>
#include <string>

#include <gdk/gdkx.h>

#include "core/note_keeper.hpp"
#include "os/linux/linux_shell.hpp"
#include "os/linux/linux_signals.hpp"
#include "os/linux/single_instance.hpp"

namespace kalemo::linux_os {

namespace {

struct Shell {
    const Context& context;
    const CommandTable& commands;
    NoteKeeper& note_keeper;
    const SetUp& set_up;
    SingleInstance& instance;
    WebKitWebContext* web_context = nullptr;
    GtkPageChannel channel;
    std::unique_ptr<GtkWindowControl> window;
    std::unique_ptr<Bridge> bridge;
    WebKitWebView* view = nullptr;
    bool page_asked = false;  // a close request has gone to the page
    bool set_up_done = false;
};

// Keys, clipboard, the service: after the web view has its processes, which start in this loop and
// would otherwise wait for all of it. Page messages are handled by this same loop and come only
// after the load has started, so the set-up is complete before the first command reaches the table.
void set_up_once(Shell& shell) {
    if (shell.set_up_done) return;
    shell.set_up_done = true;
    shell.set_up(shell.bridge->events());
}

void on_window_destroyed(GtkWidget*, gpointer data) {
    static_cast<Shell*>(data)->channel.detach();
    gtk_main_quit();
}

// The window manager's close goes through the page, which may hold a note not yet in the HBYS. A page
// that is not listening (not loaded, or gone) cannot ask, and the window closes as asked; so does a
// second close once the page has stopped answering.
gboolean on_close_request(GtkWidget*, GdkEvent*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->page_asked && !webkit_web_view_get_is_web_process_responsive(shell->view)) return FALSE;
    shell->page_asked = shell->bridge->ask_page_to_close();
    return shell->page_asked ? TRUE : FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (event != WEBKIT_LOAD_STARTED) return;
    shell->bridge->page_reloaded();
    set_up_once(*shell);
}

gboolean reload_page(gpointer data) {
    webkit_web_view_reload(static_cast<Shell*>(data)->view);
    return G_SOURCE_REMOVE;
}

// A crashed web process would leave a blank window: the page is loaded again, and the note it had
// mirrored is kept for it to offer back.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    std::cerr << "Kalemo sayfasinin sureci sona erdi; sayfa yeniden yukleniyor\n";
    shell->bridge->page_reloaded();
    shell->note_keeper.page_lost();
    g_idle_add(reload_page, shell);
}

gboolean on_loop_ready(gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    const WindowConfig& config = shell->context.main_window;

    GtkWindow* window = create_main_window(config);
    shell->window = std::make_unique<GtkWindowControl>(window);
    shell->bridge = std::make_unique<Bridge>(std::string(page_origin), shell->commands, *shell->window,
                                             shell->channel);
    WebKitWebView* view = create_web_view(shell->web_context, *shell->bridge, *shell->window);
    shell->view = view;
    shell->channel.attach(view);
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
    shell->instance.on_raise([window] {
        gtk_window_deiconify(window);
        // NOTE: window managers refuse to hand focus to a request without a recent timestamp.
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        gtk_window_present_with_time(
            window, surface && GDK_IS_X11_WINDOW(surface) ? gdk_x11_get_server_time(surface) : GDK_CURRENT_TIME);
    });
    return G_SOURCE_REMOVE;
}

}  // namespace

void choose_x11_backend() {
    gdk_set_allowed_backends("x11");
    // The web view's own processes start GDK from the environment: the same backend there, and a
    // GDK_BACKEND naming another one would leave this process with no display at all.
    g_setenv("GDK_BACKEND", "x11", TRUE);
}

int run(const Context& context, const CommandTable& commands, NoteKeeper& note_keeper, SingleInstance& instance,
        const SetUp& set_up, const std::function<void()>& shut_down) {
    if (!gtk_init_check(nullptr, nullptr)) {
        const gchar* display = gdk_get_display_arg_name();
        fatal(std::string("Kalemo masaustu uygulamasi baslatilamadi: cannot open display ") +
              (display ? display : g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
    }
    Shell shell{context, commands, note_keeper, set_up, instance, nullptr, {}, nullptr, nullptr, nullptr, false};
    shell.web_context = create_web_context(context);

    g_idle_add_full(G_PRIORITY_HIGH, on_loop_ready, &shell, nullptr);
    on_end_of_session([&shell] { shell.window ? shell.window->close() : gtk_main_quit(); });
    gtk_main();
    instance.on_raise({});
    // While the channel and the bridge still exist: late answers then find a detached channel.
    shut_down();
    // The physician's own text, put back by the shut-down, outlives the program through a
    // clipboard manager as text the program had not touched would.
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return 0;
}

}  // namespace kalemo::linux_os
