/*
 * Hands the application a system layer made of X11, GTK, GLib and POSIX parts, with standard error
 * as the stream for the shared setup. The layer is built in a callback that takes GDK's default
 * display, so the display must be open before the callback runs. The focus query it carries
 * searches GTK's windows anew on each call and keeps no window pointer.
 */
#include "os/linux/linux_system.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <iostream>

#include "core/system_setup.hpp"
#include "os/linux/glib_scheduler.hpp"
#include "os/linux/gtk_clipboard.hpp"
#include "os/linux/posix_process.hpp"
#include "os/linux/x11_hotkeys.hpp"
#include "os/linux/xtest_keys.hpp"

namespace kalemo::linux_os {

namespace {

// Whether the window `main` is the active window and holds the keyboard focus. Window thread only.
std::optional<bool> main_window_focused() {
    GList* windows = gtk_window_list_toplevels();
    // Stays empty when no toplevel has the role "main", so a missing window differs from an
    // unfocused one.
    std::optional<bool> focused;
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        const char* role = gtk_window_get_role(window);
        if (!role || std::strcmp(role, "main") != 0) continue;
        focused = gtk_window_is_active(window) && gtk_window_has_toplevel_focus(window);
        break;
    }
    g_list_free(windows);
    return focused;
}

}  // namespace

void install_system(Application& app) {
    kalemo::install_system(
        app,
        [] {
            GdkDisplay* display = gdk_display_get_default();
            SystemLayer layer;
            layer.processes = std::make_shared<PosixProcessSystem>();
            layer.hotkeys = std::make_unique<X11Hotkeys>(display);
            layer.clipboard = std::make_unique<GtkTextClipboard>();
            layer.keys = std::make_unique<XTestKeys>(display);
            layer.scheduler = std::make_unique<GlibScheduler>();
            layer.main_focused = main_window_focused;
            return layer;
        },
        std::cerr);
}

}  // namespace kalemo::linux_os
