#pragma once
// The window `main` on Windows, as the configuration has it: without decoration no caption (the page
// draws its title bar) but the system's shadow and sizing edges; resizable and maximizable as
// configured; its inner size in logical pixels, scaled with the monitor's DPI, never below the
// minimum, and centred. Hidden until shown.
#include <windows.h>

#include <functional>
#include <string>

#include "core/context.hpp"

namespace kalemo::win32 {

// A window's class is named by its label ("Kalemo." and the label), as GTK gives it the role: the
// class of `main`, by which a later start finds it.
inline constexpr const wchar_t* main_window_class = L"Kalemo.main";

HWND create_main_window(const WindowConfig& config);

// The part of the client area the page fills: all of it, but for the top strip of an undecorated,
// resizable window, where the window itself answers the hit test as its top edge.
RECT page_area(HWND window);

// A private message: start the system's move of the window now, if the primary button is still down.
// Posted by the page's drag, so that the move loop runs after the web view's handler has returned.
inline constexpr UINT move_message = WM_APP + 0x4B5;

// A private message, from any thread: the program ends now, without a question to the page (the
// update's hand-over). The web view closes with the window.
inline constexpr UINT end_message = WM_APP + 0x4B6;

// A notice of the shell's own over the page, never modal: a strip along the top while the page cannot
// speak for itself, or the whole window when there is no page to show. Empty text removes it.
void show_window_notice(HWND window, const std::wstring& text, bool whole_window);

// The system asks to close `window` (WM_CLOSE, and so Alt+F4, SC_CLOSE, the taskbar): the window is
// destroyed only when `close_now` says so. Without it, it always is.
void on_close_request(HWND window, std::function<bool()> close_now);

// Told after each move and resize of `window` (WM_MOVE, WM_SIZE, the end of the system's move loop).
void on_placed(HWND window, std::function<void()> placed);

}  // namespace kalemo::win32
