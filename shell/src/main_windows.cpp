// kalemo-desktop on Windows: the application, the window `main` from the core's configuration with
// the page's web view (WebView2, see shell/WINDOWS-WEBVIEW.md), and the message loop between the
// shared set-up and shut-down.
#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <string>

#include "core/application.hpp"
#include "core/bridge.hpp"
#include "core/context.hpp"
#include "core/page_table.hpp"
#include "os/windows/webview2_host.hpp"
#include "os/windows/win32_main_window.hpp"
#include "os/windows/win32_platform.hpp"
#include "os/windows/win32_session_end.hpp"
#include "os/windows/win32_single_instance.hpp"
#include "os/windows/win32_text.hpp"
#include "os/windows/win32_window_control.hpp"

namespace {

HWND main_window = nullptr;

// The fatal start-up stop: the line on standard error and status 101. A physician who started the
// program from its icon has no standard error to read, so then the line is shown in a message box.
[[noreturn]] void fatal(const std::string& line, const std::wstring& notice) {
    const HANDLE standard_error = GetStdHandle(STD_ERROR_HANDLE);
    if (standard_error && standard_error != INVALID_HANDLE_VALUE) {
        std::fputs((line + "\n").c_str(), stderr);
        std::fflush(stderr);
    } else {
        MessageBoxW(nullptr, notice.c_str(), L"Kalemo", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
    if (main_window) DestroyWindow(main_window);
    ExitProcess(101);
}

[[noreturn]] void cannot_start(const std::string& error, const std::wstring& notice) {
    fatal("Kalemo masaustu uygulamasi baslatilamadi: " + error, notice);
}

}  // namespace

int main() {
    // A second start in this session only brings the first one's window forward.
    const auto instance =
        kalemo::win32::SingleInstance::claim(kalemo::win32::instance_mutex_name, kalemo::win32::main_window_class);
    if (!instance) return 0;

    kalemo::Application app;
    auto built = kalemo::build_context(kalemo::compiled_pages());
    if (!built.context) {
        const std::string line = "failed to build the generated application context during creation: " + built.error;
        fatal(line, kalemo::win32::to_utf16(line).value_or(L"Kalemo"));
    }
    const kalemo::Context& context = *built.context;

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    main_window = kalemo::win32::create_main_window(context.main_window);
    if (!main_window) cannot_start("the window could not be created", L"Kalemo başlatılamadı: pencere açılamadı.");

    // The web view exists before the set-up starts the service: without a runtime nothing starts.
    std::string error;
    auto host = kalemo::win32::WebView2Host::create(main_window, context.pages, error);
    if (!host) cannot_start(error, kalemo::win32::runtime_missing_notice(error));

    kalemo::win32::Win32WindowControl window_control(main_window);
    kalemo::Bridge bridge(std::string(kalemo::win32::page_origin), app.commands(), window_control, *host);
    host->attach(bridge);
    host->on_page_lost([&app] { app.note_keeper().page_lost(); });
    host->navigate(context.main_window.content);

    ShowWindow(main_window, SW_SHOW);
    SetForegroundWindow(main_window);
    app.set_up(kalemo::win32::platform(main_window, bridge.events()));
    kalemo::win32::on_session_end([&app] { app.shut_down(); });

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    app.shut_down();
    return static_cast<int>(message.wParam);
}
