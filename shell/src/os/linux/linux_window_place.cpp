#include "os/linux/linux_window_place.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/identity.hpp"
#include "core/support_log.hpp"

namespace kalemo::linux_os {
namespace {

std::string config_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = config && *config == '/' ? std::string(config) : std::string(home ? home : "") + "/.config";
    return base + "/" + std::string(identity::application_id);
}

void make_folders(const std::string& folder) {
    for (std::size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1)) ::mkdir(folder.substr(0, at).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

Rect rect_of(const GdkRectangle& area) { return {area.x, area.y, area.width, area.height}; }

}  // namespace

std::string window_place_path() { return config_folder() + "/pencere.json"; }

std::optional<WindowPlace> read_saved_window_place(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return read_window_place(text.str());
}

void save_window_place(const std::string& path, const WindowPlace& place) {
    make_folders(path.substr(0, path.rfind('/')));
    // Beside itself and renamed over: a power cut leaves the old place or the new one, never half.
    const std::string temporary = path + ".yeni";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        log_line(LogLine::failure(LogCode("pencere-yeri"), LogCode("yazilamadi"), errno));
        return;
    }
    const bool written = write_all(fd, window_place_text(place)) && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        log_line(LogLine::failure(LogCode("pencere-yeri"), LogCode("yazilamadi"), written ? errno : error));
        ::unlink(temporary.c_str());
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
    if (page_width <= 0 || page_height <= 0 || page_width > frame.width || page_height > frame.height) return std::nullopt;
    WindowPlace place;
    place.frame = rect_of(frame);
    place.margin_width = frame.width - page_width;
    place.margin_height = frame.height - page_height;
    // NOTE: GTK moves a client-decorated window by its page, not its shadow: the difference is
    // what `gtk_window_move` takes off again.
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    place.margin_left = std::clamp(x - frame.x, 0, place.margin_width);
    place.margin_top = std::clamp(y - frame.y, 0, place.margin_height);
    return place;
}

}  // namespace kalemo::linux_os
