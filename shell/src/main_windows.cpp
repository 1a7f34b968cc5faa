// kalemo-desktop on Windows: assembles the application, opens the window `main` with the page's web
// view (WebView2, see shell/WINDOWS-WEBVIEW.md) and runs the message loop.
#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <string>

#include "core/application.hpp"
#include "core/commands.hpp"
#include "core/context.hpp"
#include "core/update_commands.hpp"
#include "core/update_settings.hpp"
#include "os/windows/webview2_host.hpp"
#include "os/windows/win32_main_window.hpp"
#include "os/windows/win32_process.hpp"
#include "os/windows/win32_system.hpp"
#include "os/windows/win32_update_platform.hpp"
#include "os/windows/win32_window_control.hpp"

namespace {

HWND main_window = nullptr;

// The fatal start-up stop: the line on standard error and status 101. A physician who started the
// program from its icon has no standard error to read, so then the line is shown in a message box.
[[noreturn]] void fatal(const std::string& error, const std::wstring& notice) {
    const std::string line = "Kalemo masaustu uygulamasi baslatilamadi: " + error + "\n";
    const HANDLE standard_error = GetStdHandle(STD_ERROR_HANDLE);
    if (standard_error && standard_error != INVALID_HANDLE_VALUE) {
        fputs(line.c_str(), stderr);
        fflush(stderr);
    } else {
        MessageBoxW(nullptr, notice.c_str(), L"Kalemo", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
    if (main_window) DestroyWindow(main_window);
    ExitProcess(101);
}

}  // namespace

int main() {
    kalemo::Application app;
    kalemo::register_commands(app.commands);
    kalemo::win32::Win32ProcessSystem update_processes;
    kalemo::update::add_update_commands(app, kalemo::update::configured_settings(),
                                        kalemo::win32::update_platform(update_processes));
    kalemo::win32::install_system(app, main_window);
    kalemo::update::register_pending(app);

    kalemo::ContextResult built = kalemo::build_context(kalemo::compiled_pages());
    if (!built.context) fatal(built.error, L"Kalemo başlatılamadı: sayfa dosyaları okunamadı.");
    const kalemo::Context& context = *built.context;

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    main_window = kalemo::win32::create_main_window(context.main_window);
    if (!main_window) {
        fatal("the window could not be created", L"Kalemo başlatılamadı: pencere açılamadı.");
    }
    // The web view exists before the set-up step starts the service: without a runtime nothing starts.
    std::string error;
    auto host = kalemo::win32::WebView2Host::create(main_window, context.pages, error);
    if (!host) fatal(error, kalemo::win32::runtime_missing_notice(error));

    kalemo::PageEvents events(*host);
    app.events = &events;
    kalemo::win32::Win32WindowControl window_control(main_window);
    kalemo::Bridge bridge(std::string(kalemo::win32::page_origin), app.commands, window_control, *host);
    host->attach(bridge);
    host->navigate(context.main_window.content);

    ShowWindow(main_window, SW_SHOW);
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
