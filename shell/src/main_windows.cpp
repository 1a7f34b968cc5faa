// kalemo-desktop on Windows: the application, the window `main` from the core's configuration, and
// the message loop between the shared set-up and shut-down. The page's web view (WebView2) is hosted
// inside this window where its SDK is available; see shell/WINDOWS-WEBVIEW.md. Without it the window
// stays empty while keys, paste and service work.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/application.hpp"
#include "core/bridge.hpp"
#include "core/context.hpp"
#include "core/page_table.hpp"
#include "os/windows/win32_platform.hpp"
#include "os/windows/win32_text.hpp"

namespace {

// The minimum inner size, for WM_GETMINMAXINFO.
int minimum_width = 0, minimum_height = 0;

// Stands in for the web view host's channel into the page: without a host there is no page to
// reach, so the shell events go nowhere.
struct NoPage final : kalemo::PageChannel {
    void deliver(std::string) override {}
};

[[noreturn]] void fatal(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    std::exit(101);
}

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
// maximize box, centred on the primary monitor's work area at the configured size.
HWND create_main_window(const kalemo::WindowConfig& config) {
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
    const int width = scaled(config.width, dpi), height = scaled(config.height, dpi);
    const int x = work.left + (work.right - work.left - width) / 2;
    const int y = work.top + (work.bottom - work.top - height) / 2;
    minimum_width = config.min_width;
    minimum_height = config.min_height;
    const std::wstring title = kalemo::win32::to_utf16(config.title).value_or(L"");
    return CreateWindowExW(WS_EX_APPWINDOW, window_class.lpszClassName, title.c_str(),
                           WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_SYSMENU | WS_VISIBLE, x, y, width, height,
                           nullptr, nullptr, window_class.hInstance, nullptr);
}

}  // namespace

int main() {
    kalemo::Application app;
    auto built = kalemo::build_context(kalemo::compiled_pages());
    if (!built.context) fatal("failed to build the generated application context during creation: " + built.error);
    const kalemo::Context& context = *built.context;

    const HWND main_window = create_main_window(context.main_window);
    if (!main_window) fatal("Kalemo masaustu uygulamasi baslatilamadi: the window could not be created");
    SetForegroundWindow(main_window);

    // The web view host plugs in here: it shows the page in `main_window`, hands the page's calls to a
    // Bridge over app.commands(), and its channel into the page carries the shell events.
    NoPage page;
    kalemo::PageEvents events(page);
    app.set_up(kalemo::win32::platform(main_window, events));

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    app.shut_down();
    return static_cast<int>(message.wParam);
}
