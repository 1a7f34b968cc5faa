#include "os/windows/win32_main_window.hpp"

#include "os/windows/win32_session_end.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {

namespace {

constexpr DWORD window_style = WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD window_ex_style = WS_EX_APPWINDOW;

struct Limits {
    int width, height, min_width, min_height;
};

int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

// The sizing frame around the client area at this DPI. There is no caption, and the frame's top
// edge is taken into the client area (see WM_NCCALCSIZE), so only left, right and bottom remain.
RECT frame_of(UINT dpi) {
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectExForDpi(&frame, window_style, FALSE, window_ex_style, dpi);
    return {-frame.left, 0, frame.right, frame.bottom};
}

SIZE outer_size(int client_width, int client_height, UINT dpi) {
    const RECT frame = frame_of(dpi);
    return {client_width + frame.left + frame.right, client_height + frame.top + frame.bottom};
}

LRESULT CALLBACK main_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    const auto* limits = reinterpret_cast<const Limits*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (LRESULT answer = 0; handle_session_end(message, wparam, answer)) return answer;
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
        break;
    case WM_NCCALCSIZE:
        if (wparam) {
            // NOTE: the caption goes, the sizing frame stays: on Windows 10 and later the system draws
            // that frame invisible with the shadow outside it, and the page's edges stay resizable
            // even where the web view covers the whole client area.
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
            const LONG top = params->rgrc[0].top;
            const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
            params->rgrc[0].top = top;
            return result;
        }
        break;
    case WM_NCACTIVATE:
        // The frame keeps its look when another window takes the focus.
        return DefWindowProcW(hwnd, message, wparam, -1);
    case WM_GETMINMAXINFO:
        if (limits) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            const UINT dpi = GetDpiForWindow(hwnd);
            const SIZE minimum = outer_size(scaled(limits->min_width, dpi), scaled(limits->min_height, dpi), dpi);
            info->ptMinTrackSize = {minimum.cx, minimum.cy};
            return 0;
        }
        break;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_NCDESTROY:
        delete limits;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

HWND create_main_window(const WindowConfig& config) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = main_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = main_window_class;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;

    auto* limits = new Limits{config.width, config.height, config.min_width, config.min_height};
    const std::wstring title = to_utf16(config.title).value_or(L"Kalemo");
    // Created hidden on the primary monitor, then sized at that monitor's DPI and centred there.
    HWND window = CreateWindowExW(window_ex_style, window_class.lpszClassName, title.c_str(), window_style, 0, 0,
                                  100, 100, nullptr, nullptr, window_class.hInstance, limits);
    if (!window) {
        delete limits;
        return nullptr;
    }
    const UINT dpi = GetDpiForWindow(window);
    const SIZE size = outer_size(scaled(config.width, dpi), scaled(config.height, dpi), dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const int x = config.centred ? work.left + (work.right - work.left - size.cx) / 2 : work.left;
    const int y = config.centred ? work.top + (work.bottom - work.top - size.cy) / 2 : work.top;
    SetWindowPos(window, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return window;
}

}  // namespace kalemo::win32
