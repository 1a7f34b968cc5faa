// kalemo-desktop on Windows: assembles the application, opens the window `main` and runs the message
// loop. The page's web view (WebView2) is hosted inside this window where its SDK is available; see
// shell/WINDOWS-WEBVIEW.md. Without it the window stays empty while keys, paste and service work.
#include <windows.h>

#include "core/application.hpp"
#include "core/commands.hpp"
#include "core/note_keeper.hpp"
#include "core/update_commands.hpp"
#include "core/update_settings.hpp"
#include "os/windows/win32_process.hpp"
#include "os/windows/win32_system.hpp"
#include "os/windows/win32_update_platform.hpp"

namespace {

constexpr int initial_width = 440, initial_height = 780;
constexpr int minimum_width = 380, minimum_height = 560;

HWND main_window = nullptr;

int scaled(int logical, UINT dpi) {
    return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

LRESULT CALLBACK main_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        const UINT dpi = GetDpiForWindow(hwnd);
        limits->ptMinTrackSize = {scaled(minimum_width, dpi), scaled(minimum_height, dpi)};
        return 0;
    }
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// The window `main`: frameless (the page draws its own title bar), resizable by its edges, no
// maximize box, centred on the primary monitor's work area at 440 × 780 logical pixels.
HWND create_main_window() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = main_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = L"KalemoMain";
    if (!RegisterClassExW(&window_class)) return nullptr;

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const UINT dpi = GetDpiForSystem();
    const int width = scaled(initial_width, dpi), height = scaled(initial_height, dpi);
    const int x = work.left + (work.right - work.left - width) / 2;
    const int y = work.top + (work.bottom - work.top - height) / 2;
    return CreateWindowExW(WS_EX_APPWINDOW, window_class.lpszClassName, L"Kalemo",
                           WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_SYSMENU | WS_VISIBLE, x, y, width, height,
                           nullptr, nullptr, window_class.hInstance, nullptr);
}

}  // namespace

int main() {
    kalemo::Application app;
    kalemo::register_commands(app.commands);
    kalemo::add_note_commands(app);
    kalemo::win32::Win32ProcessSystem update_processes;
    kalemo::update::add_update_commands(app, kalemo::update::configured_settings(),
                                        kalemo::win32::update_platform(update_processes));
    kalemo::win32::install_system(app, main_window);
    kalemo::update::register_pending(app);

    main_window = create_main_window();
    if (!main_window) {
        fputs("Kalemo masaustu uygulamasi baslatilamadi: the window could not be created\n", stderr);
        return 101;
    }
    SetForegroundWindow(main_window);
    app.run_setup();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    app.run_exit();
    return static_cast<int>(message.wParam);
}
