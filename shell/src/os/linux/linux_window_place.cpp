/*
 * Turns a window's place into text in a private file and back, and gathers from GDK and GTK the
 * numbers it is made of. current_window_place measures the frame and the margins around the page,
 * save_window_place writes them and read_saved_window_place parses them again. No state is kept
 * between calls: the caller passes the path, and window_place_path builds one from the
 * environment.
 */
#include "os/linux/linux_window_place.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/identity.hpp"
#include "core/support_log.hpp"
#include "os/linux/posix_private_file.hpp"

namespace kalemo::linux_os {
namespace {

std::string config_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // XDG_CONFIG_HOME counts only when it is an absolute path; unset, empty or relative, it gives
    // way to $HOME/.config.
    const std::string base = config && *config == '/' ? std::string(config) : std::string(home ? home : "") + "/.config";
    return base + "/" + std::string(identity::application_id);
}

Rect rect_of(const GdkRectangle& area) { return {area.x, area.y, area.width, area.height}; }

}  // namespace

std::string window_place_path() { return config_folder() + "/pencere.json"; }

std::optional<WindowPlace> read_saved_window_place(const std::string& path) {
    // A place takes a few hundred bytes; a larger file is not ours.
    auto got = read_private_file(path, 64 * 1024);
    // Missing, unreadable and oversized files all end here, so the caller sees them alike as no
    // saved place.
    if (!got.bytes) return std::nullopt;
    return read_window_place(*got.bytes);
}

void save_window_place(const std::string& path, const WindowPlace& place) {
    // `true` makes the missing parents too, since a new account may have no ~/.config yet. A
    // failure is only logged; the caller is not told.
    if (const auto failure = replace_private_file(path, window_place_text(place), true)) {
        log_line(LogLine::failure(LogCode("pencere-yeri"), LogCode("yazilamadi"), failure->error));
    }
}

std::vector<Rect> monitor_work_areas(GdkDisplay* display) {
    std::vector<Rect> areas;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    GdkRectangle area{};
    if (primary) {
        gdk_monitor_get_workarea(primary, &area);
        areas.push_back(rect_of(area));
    }
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        // Already added ahead of the loop; without this it would be listed twice.
        if (monitor == primary) continue;
        gdk_monitor_get_workarea(monitor, &area);
        areas.push_back(rect_of(area));
    }
    return areas;
}

std::optional<WindowPlace> current_window_place(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!surface || !gtk_widget_get_mapped(GTK_WIDGET(window))) return std::nullopt;
    if (gdk_window_get_state(surface) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) return std::nullopt;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    int page_width = 0, page_height = 0;
    gtk_window_get_size(window, &page_width, &page_height);
    // Keeps both margins at zero or more, which the clamps below need: std::clamp is undefined
    // when its upper bound is under its lower one.
    if (page_width <= 0 || page_height <= 0 || page_width > frame.width || page_height > frame.height) return std::nullopt;
    WindowPlace place;
    place.frame = rect_of(frame);
    place.margin_width = frame.width - page_width;
    place.margin_height = frame.height - page_height;
    // NOTE: GTK moves a client-decorated window by its page, not its shadow: the difference is
    // what `gtk_window_move` takes off again.
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    // With a frame at x 100, 1052 wide, and a page 1000 wide, margin_width is 52; a reported x of
    // 126 gives a left margin of 26, leaving 26 on the right.
    place.margin_left = std::clamp(x - frame.x, 0, place.margin_width);
    place.margin_top = std::clamp(y - frame.y, 0, place.margin_height);
    return place;
}

}  // namespace kalemo::linux_os
