#pragma once
// The window `main` on Windows with its WebView2 page, handed to the page host: the piece of `run`
// that the tests open as the program does.
#include <windows.h>

#include <memory>
#include <string>

#include "core/context.hpp"
#include "core/page_host.hpp"
#include "core/window_place.hpp"
#include "os/windows/win32_scheduler.hpp"
#include "os/windows/win32_web_view.hpp"
#include "os/windows/win32_window_control.hpp"

namespace kalemo::win32 {

struct MainWindow {
    MainWindow() = default;
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    PageHost* host = nullptr;
    HWND window = nullptr;  // destroyed by its own close
    std::unique_ptr<WebView2Host> view;
    std::unique_ptr<Win32WindowControl> control;
    // The window's place as the physician leaves it; the keeper's settle timer runs on `scheduler`.
    std::unique_ptr<Win32Scheduler> scheduler;
    std::unique_ptr<WindowPlaceKeeper> place;
};

struct OpenedWindow {
    std::unique_ptr<MainWindow> main;
    std::string error;    // the start-up line's detail when `main` is null
    std::wstring notice;  // the same for a physician without standard error
};

// Creates the window (hidden) and its web view, attaches both to `host`, routes the system's close
// through it and starts loading the page; a web view not ready within `bound` is a failure. Window
// thread; COM initialised.
OpenedWindow open_main_window(PageHost& host, const WindowConfig& config, PageTable pages,
                              std::chrono::seconds bound = creation_bound);

// Before the window is shown: opens it at the place saved in `path` (see win32_window_place.hpp)
// and keeps that place as the window moves, resizes and is pinned (the keeper tells the page of the
// pin). The keeper is `main.place`, to flush at exit. Window thread.
void remember_window_place(MainWindow& main, const WindowConfig& config, const std::wstring& path);

}  // namespace kalemo::win32
