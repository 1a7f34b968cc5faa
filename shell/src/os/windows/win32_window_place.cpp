#include "os/windows/win32_window_place.hpp"

#include "core/support_log.hpp"
#include "os/windows/win32_private_file.hpp"

namespace kalemo::win32 {
namespace {

// Far above what one place takes; a larger file is not ours.
constexpr std::size_t largest_file = 64 * 1024;

Rect rect_of(const RECT& area) { return {area.left, area.top, area.right - area.left, area.bottom - area.top}; }

BOOL CALLBACK add_work_area(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    auto& areas = *reinterpret_cast<std::vector<Rect>*>(data);
    if (info.dwFlags & MONITORINFOF_PRIMARY) {
        areas.insert(areas.begin(), rect_of(info.rcWork));
    } else {
        areas.push_back(rect_of(info.rcWork));
    }
    return TRUE;
}


}  // namespace

std::wstring window_place_path() { return local_kalemo_path(L"pencere.json"); }

std::optional<WindowPlace> read_saved_window_place(const std::wstring& path) {
    if (path.empty()) return std::nullopt;
    auto got = read_private_file(path, largest_file);
    if (!got.bytes) return std::nullopt;
    return read_window_place(*got.bytes);
}

void save_window_place(const std::wstring& path, const WindowPlace& place) {
    if (path.empty()) return;
    if (const auto failure = replace_private_file(path, window_place_text(place))) {
        log_line(LogLine::failure(LogCode("pencere-yeri"), LogCode("yazilamadi"), static_cast<int>(failure->error)));
    }
}

std::vector<Rect> monitor_work_areas() {
    std::vector<Rect> areas;
    EnumDisplayMonitors(nullptr, nullptr, add_work_area, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

std::optional<WindowPlace> current_window_place(HWND window) {
    if (!IsWindow(window) || IsIconic(window) || IsZoomed(window)) return std::nullopt;
    RECT frame{}, client{};
    if (!GetWindowRect(window, &frame) || !GetClientRect(window, &client)) return std::nullopt;
    POINT corner{0, 0};
    ClientToScreen(window, &corner);
    WindowPlace place;
    place.frame = rect_of(frame);
    // NOTE: the undecorated window's sizing frame (invisible from Windows 10 on, the shadow outside
    // it) counts into the frame, as the system places and sizes it.
    place.margin_width = place.frame.width - client.right;
    place.margin_height = place.frame.height - client.bottom;
    place.margin_left = corner.x - frame.left;
    place.margin_top = corner.y - frame.top;
    if (client.right <= 0 || client.bottom <= 0 || place.margin_width < 0 || place.margin_height < 0 ||
        place.margin_left < 0 || place.margin_top < 0 || place.margin_left > place.margin_width ||
        place.margin_top > place.margin_height) {
        return std::nullopt;
    }
    return place;
}

void open_at_saved_place(HWND window, const WindowConfig& config, const std::optional<WindowPlace>& saved) {
    if (!saved) return;
    // The minimum is today's, at this window's scale and with its own frame.
    WindowPlace wanted = *saved;
    if (const auto now = current_window_place(window)) {
        wanted.margin_width = now->margin_width;
        wanted.margin_height = now->margin_height;
        wanted.margin_left = now->margin_left;
        wanted.margin_top = now->margin_top;
    }
    const UINT dpi = GetDpiForWindow(window);
    const int dpi_now = static_cast<int>(dpi);
    const auto frame =
        opening_frame(wanted, monitor_work_areas(), MulDiv(config.min_width, dpi_now, USER_DEFAULT_SCREEN_DPI),
                      MulDiv(config.min_height, dpi_now, USER_DEFAULT_SCREEN_DPI));
    if (frame) {
        const auto place = [&] {
            SetWindowPos(window, nullptr, frame->x, frame->y, frame->width, frame->height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        };
        place();
        // NOTE: onto a monitor of another scale the system sends WM_DPICHANGED, whose suggested
        // rectangle rescales the frame: placed once more, now on that monitor, it keeps its pixels.
        if (GetDpiForWindow(window) != dpi) place();
    }
    if (saved->pinned) SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace kalemo::win32
