#pragma once
// The window's remembered place on Windows: one file in the user's own folder
// (%LOCALAPPDATA%\Kalemo\pencere.json, which only the user and the system may read), replaced whole;
// the monitors' work areas as the system reports them.
//
// The place is the window's frame in physical pixels, as GetWindowRect gives them to a per-monitor
// DPI aware program: on a monitor whose scale has changed since, the window keeps its size in
// pixels (clamped to the work area and to the minimum at today's scale), never rescaled by a guess.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/window_place.hpp"

namespace kalemo::win32 {

// %LOCALAPPDATA%\Kalemo\pencere.json; empty when the folder is unknown.
std::wstring window_place_path();
std::optional<WindowPlace> read_saved_window_place(const std::wstring& path);
// Beside itself and moved over: a power cut leaves the old place or the new one, never half.
void save_window_place(const std::wstring& path, const WindowPlace& place);

// The work areas, the primary monitor's first.
std::vector<Rect> monitor_work_areas();

// The window's frame and its margin around the client area now; nothing while it is minimised or
// maximised (a maximised frame is the monitor's, not a place the physician chose).
std::optional<WindowPlace> current_window_place(HWND window);

// Before the window is shown: where the physician left it, when that place is still on a monitor,
// else centred on the primary monitor; pinned as it was. Without a saved place it stays as created.
void open_at_saved_place(HWND window, const WindowConfig& config, const std::optional<WindowPlace>& saved);

}  // namespace kalemo::win32
