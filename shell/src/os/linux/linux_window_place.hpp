#pragma once
// The window's remembered place on Linux: one file in the user's configuration folder
// ($XDG_CONFIG_HOME, usually ~/.config: com.kalemo.desktop/pencere.json, the folder 0700, the file
// 0600, replaced whole), and the monitors' work areas as GDK reports them.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "core/window_place.hpp"

namespace kalemo::linux_os {

std::string window_place_path();
std::optional<WindowPlace> read_saved_window_place(const std::string& path);
void save_window_place(const std::string& path, const WindowPlace& place);

// The work areas, the primary monitor's first (the first monitor where none is marked primary).
std::vector<Rect> monitor_work_areas(GdkDisplay* display);

// The window's frame and its margin around the page now; nothing while it is minimised or unmapped.
std::optional<WindowPlace> current_window_place(GtkWindow* window);

}  // namespace kalemo::linux_os
