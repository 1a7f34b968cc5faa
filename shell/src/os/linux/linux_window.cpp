// The window `main`: frameless, drawn with GTK's client-side decoration so that it keeps a shadow
// and resizable edges, centred, with a minimum size and no maximize.
#include "os/linux/linux_shell.hpp"

#include "os/linux/linux_window_place.hpp"

namespace kalemo::linux_os {

namespace {

void forbid_maximize(GtkWidget* widget, gpointer) {
    // NOTE: window managers read this hint to drop the maximize action and button.
    gdk_window_set_functions(gtk_widget_get_window(widget),
                             static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
}

gboolean undo_maximize(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
        gtk_window_unmaximize(GTK_WINDOW(widget));
    }
    return FALSE;
}

}  // namespace

GtkWindow* create_main_window(const WindowConfig& config) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_role(window, config.label.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    gtk_window_set_resizable(window, config.resizable);
    if (config.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

    if (!config.decorated) {
        // NOTE: an empty custom title bar switches GTK to client-side decoration without any visible
        // title bar: the window keeps its shadow and resize borders, and the page draws the rest.
        // gtk_window_set_decorated(FALSE) would drop the shadow and the edges too.
        GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_window_set_titlebar(window, titlebar);
        gtk_widget_hide(titlebar);
    }
    if (!config.maximizable) {
        g_signal_connect(window, "realize", G_CALLBACK(forbid_maximize), nullptr);
        g_signal_connect(window, "window-state-event", G_CALLBACK(undo_maximize), nullptr);
    }
    return window;
}

void open_at_saved_place(GtkWindow* window, const WindowConfig& config, const std::optional<WindowPlace>& saved) {
    if (!saved) return;
    const auto areas = monitor_work_areas(gtk_widget_get_display(GTK_WIDGET(window)));
    if (const auto frame = opening_frame(saved, areas, config.min_width, config.min_height)) {
        gtk_window_set_position(window, GTK_WIN_POS_NONE);
        gtk_window_move(window, frame->x + saved->margin_left, frame->y + saved->margin_top);
        gtk_window_set_default_size(window, frame->width - saved->margin_width, frame->height - saved->margin_height);
    }
    if (saved->pinned) gtk_window_set_keep_above(window, TRUE);
}

void GtkWindowControl::minimize() { gtk_window_iconify(window_); }

// The page's own close, after it has asked what it needed to: the window goes without another
// close request. Deferred, since the request arrives inside the web view's own signal.
void GtkWindowControl::close() {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer window) {
            gtk_widget_destroy(GTK_WIDGET(window));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(window_), g_object_unref);
}

void GtkWindowControl::set_always_on_top(bool on) {
    gtk_window_set_keep_above(window_, on);
    if (pinned_) pinned_(on);
}

void GtkWindowControl::remember_press(const GdkEventButton& event) {
    press_button_ = static_cast<int>(event.button);
    press_root_x_ = event.x_root;
    press_root_y_ = event.y_root;
    press_time_ = event.time;
}

void GtkWindowControl::start_drag() {
    if (press_button_ != GDK_BUTTON_PRIMARY) return;
    // The request comes back from the page after the press; when the button is already up again a
    // move would follow the pointer until the next click, so it is not started.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
    GdkModifierType state{};
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &state);
    if (!(state & GDK_BUTTON1_MASK)) return;
    gtk_window_begin_move_drag(window_, press_button_, static_cast<gint>(press_root_x_),
                               static_cast<gint>(press_root_y_), press_time_);
}

}  // namespace kalemo::linux_os
