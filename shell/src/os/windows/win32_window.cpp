#include "os/windows/win32_window.hpp"

#include <windowsx.h>

#include <algorithm>
#include <string>
#include <utility>

#include "os/windows/win32_session_end.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {

namespace {

constexpr DWORD window_ex_style = WS_EX_APPWINDOW;
constexpr int notice_id = 0x4B60;
constexpr int notice_strip_height = 56;  // logical pixels

// The style the configuration asks for. Without decoration the caption goes and the page draws its
// own title bar; the system menu stays for Alt+Space, Alt+F4 and the taskbar's menu.
DWORD style_of(const WindowConfig& config) {
    DWORD style = WS_MINIMIZEBOX | WS_SYSMENU | WS_CLIPCHILDREN;
    style |= config.decorated ? WS_CAPTION : WS_POPUP;
    if (config.resizable) style |= WS_THICKFRAME;
    if (config.maximizable) style |= WS_MAXIMIZEBOX;
    return style;
}

struct WindowState {
    int min_width, min_height;
    bool decorated;
    bool resizable;
    std::function<bool()> close_requested;
    bool notice_whole = false;
    std::function<void()> placed{};
};

int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

// The sizing frame around the client area at this DPI. There is no caption, and the frame's top
// edge is taken into the client area (see WM_NCCALCSIZE), so only left, right and bottom remain.
RECT frame_of(HWND hwnd, bool decorated, UINT dpi) {
    RECT frame{0, 0, 0, 0};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    AdjustWindowRectExForDpi(&frame, style, FALSE, window_ex_style, dpi);
    return {-frame.left, decorated ? -frame.top : 0, frame.right, frame.bottom};
}

SIZE outer_size(HWND hwnd, bool decorated, int client_width, int client_height, UINT dpi) {
    const RECT frame = frame_of(hwnd, decorated, dpi);
    return {client_width + frame.left + frame.right, client_height + frame.top + frame.bottom};
}

// The top edge's strip inside the client area, as thick as the sizing frame at the other edges.
int top_strip(HWND hwnd, const WindowState& state) {
    if (state.decorated || !state.resizable) return 0;
    const UINT dpi = GetDpiForWindow(hwnd);
    return GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

// The top strip answers as the top edge (its corners as the corners); the rest as the system has it.
LRESULT hit_test(HWND hwnd, const WindowState& state, LPARAM lparam) {
    const LRESULT system = DefWindowProcW(hwnd, WM_NCHITTEST, 0, lparam);
    const int strip = top_strip(hwnd, state);
    if (system != HTCLIENT || strip == 0) return system;
    POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ScreenToClient(hwnd, &point);
    if (point.y >= strip) return HTCLIENT;
    RECT client{};
    GetClientRect(hwnd, &client);
    if (point.x < strip) return HTTOPLEFT;
    if (point.x >= client.right - strip) return HTTOPRIGHT;
    return HTTOP;
}

// NOTE: the page's press reaches the window only as a message; a button released by then would leave
// the system's move loop waiting for a release that never comes, the window stuck to the pointer.
void start_move(HWND hwnd) {
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (!(GetAsyncKeyState(primary) & 0x8000)) return;
    // The press went to the web view, which holds the mouse capture; once it is released, a press
    // on the caption hands the move to the system's own loop, with snapping and all.
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

void place_notice(HWND hwnd, const WindowState& state) {
    HWND notice = GetDlgItem(hwnd, notice_id);
    if (!notice) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const int height = state.notice_whole ? client.bottom : scaled(notice_strip_height, GetDpiForWindow(hwnd));
    // Above the web view's own child window.
    SetWindowPos(notice, HWND_TOP, 0, 0, client.right, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

LRESULT CALLBACK main_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (LRESULT answer = 0; handle_session_end(message, wparam, answer)) return answer;
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
        break;
    case WM_NCCALCSIZE:
        if (wparam && state && !state->decorated) {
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
    case WM_SIZE:
        if (state && wparam != SIZE_MINIMIZED) place_notice(hwnd, *state);
        if (state && state->placed) state->placed();
        break;
    case WM_MOVE:
    case WM_EXITSIZEMOVE:
        if (state && state->placed) state->placed();
        break;
    case WM_NCHITTEST:
        if (state) return hit_test(hwnd, *state, lparam);
        break;
    case move_message:
        start_move(hwnd);
        return 0;
    case end_message:
        DestroyWindow(hwnd);
        return 0;
    case WM_NCACTIVATE:
        // The frame keeps its look when another window takes the focus.
        return DefWindowProcW(hwnd, message, wparam, -1);
    case WM_GETMINMAXINFO:
        if (state) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            const UINT dpi = GetDpiForWindow(hwnd);
            const SIZE minimum = outer_size(hwnd, state->decorated, scaled(state->min_width, dpi),
                                            scaled(state->min_height, dpi), dpi);
            info->ptMinTrackSize = {minimum.cx, minimum.cy};
            return 0;
        }
        break;
    case WM_CLOSE:
        // Alt+F4, the taskbar's "Close window" and the system menu's Close (SC_CLOSE) all come here.
        if (state && state->close_requested && !state->close_requested()) return 0;
        DestroyWindow(hwnd);
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_NCDESTROY:
        delete state;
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
    const std::wstring class_name = L"Kalemo." + to_utf16(config.label).value_or(L"main");
    window_class.lpszClassName = class_name.c_str();
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;

    auto* state = new WindowState{config.min_width, config.min_height, config.decorated, config.resizable, {}};
    const std::wstring title = to_utf16(config.title).value_or(L"Kalemo");
    // Created hidden on the primary monitor, then sized at that monitor's DPI and centred there.
    HWND window = CreateWindowExW(window_ex_style, window_class.lpszClassName, title.c_str(), style_of(config), 0,
                                  0, 100, 100, nullptr, nullptr, window_class.hInstance, state);
    if (!window) {
        delete state;
        return nullptr;
    }
    const UINT dpi = GetDpiForWindow(window);
    const SIZE size = outer_size(window, config.decorated, scaled(config.width, dpi), scaled(config.height, dpi), dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const int x = config.centred ? work.left + (work.right - work.left - size.cx) / 2 : work.left;
    const int y = config.centred ? work.top + (work.bottom - work.top - size.cy) / 2 : work.top;
    SetWindowPos(window, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return window;
}

RECT page_area(HWND window) {
    RECT area{};
    GetClientRect(window, &area);
    if (GetClassLongPtrW(window, GCLP_WNDPROC) != reinterpret_cast<ULONG_PTR>(&main_procedure)) return area;
    if (const auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        area.top = std::min(area.bottom, static_cast<LONG>(top_strip(window, *state)));
    }
    return area;
}

void show_window_notice(HWND window, const std::wstring& text, bool whole_window) {
    const bool ours = GetClassLongPtrW(window, GCLP_WNDPROC) == reinterpret_cast<ULONG_PTR>(&main_procedure);
    auto* state = ours ? reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA)) : nullptr;
    HWND notice = GetDlgItem(window, notice_id);
    if (text.empty()) {
        if (notice) DestroyWindow(notice);
        return;
    }
    if (!notice) {
        notice = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_CENTER | SS_NOPREFIX, 0, 0, 0, 0, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(notice_id)), GetModuleHandleW(nullptr),
                                 nullptr);
        if (!notice) return;
        SendMessageW(notice, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    }
    SetWindowTextW(notice, text.c_str());
    WindowState fallback{0, 0, false, false, {}};
    WindowState& placed = state ? *state : fallback;
    placed.notice_whole = whole_window;
    place_notice(window, placed);
}

void on_close_request(HWND window, std::function<bool()> close_now) {
    if (auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        state->close_requested = std::move(close_now);
    }
}

void on_placed(HWND window, std::function<void()> placed) {
    if (auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        state->placed = std::move(placed);
    }
}

}  // namespace kalemo::win32
