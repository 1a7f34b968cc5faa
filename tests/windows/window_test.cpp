// The page's window operations on a real Wine window.
#include <gtest/gtest.h>

#include "core/context.hpp"
#include "os/windows/win32_window.hpp"
#include "os/windows/win32_window_control.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

using namespace std::chrono_literals;

// Exercises the window control and the main window on real windows: pin, minimise, close and drag
// requests first, then hit testing, opening geometry, styles and the smallest size. Effects that
// come through the message queue are awaited by pumping, while the pin is read back straight after
// the call. Each test creates its own window and, when it runs to its end, leaves it destroyed,
// which the lookup by window class in the last test relies on.
TEST(Win32WindowControl, AlwaysOnTopMinimiseAndClose) {
    // STATIC is a system class that needs no registration, so the control is tried without the
    // main window's own message handling.
    HWND window = CreateWindowExW(0, L"STATIC", L"Kalemo", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window);
    win32::Win32WindowControl control(window);
    auto topmost = [&] { return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };

    control.set_always_on_top(true);
    EXPECT_TRUE(topmost());
    control.set_always_on_top(false);
    EXPECT_FALSE(topmost());

    control.minimize();
    EXPECT_TRUE(testing::pump_until([&] { return IsIconic(window) != FALSE; }));

    control.close();  // a window without its own handler is destroyed by the default close
    // The handle turns invalid once the close is handled, so no DestroyWindow follows.
    EXPECT_TRUE(testing::pump_until([&] { return !IsWindow(window); }));
}

TEST(Win32WindowControl, TheDragStartsAfterTheHandlerReturnsAndNotAfterTheRelease) {
    HWND window = win32::create_main_window(WindowConfig{});
    ASSERT_TRUE(window);
    ShowWindow(window, SW_SHOW);
    RECT before{};
    GetWindowRect(window, &before);
    // Asked for inside the web view's handler: nothing runs there, the window is told afterwards.
    win32::Win32WindowControl(window).start_drag();
    MSG queued{};
    // PM_NOREMOVE leaves the message queued for pump_posted() to deliver. Taken out here, it would
    // never reach the window, and the unmoved check below would pass without testing anything.
    EXPECT_TRUE(PeekMessageW(&queued, window, win32::move_message, win32::move_message, PM_NOREMOVE));
    // No button is down here: a move loop started now would wait for a release that never comes.
    testing::pump_posted();
    RECT after{};
    GetWindowRect(window, &after);
    // Getting this far already shows that no move loop held the thread; the equal corners show
    // that the window did not move either.
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    DestroyWindow(window);
}

TEST(Win32MainWindow, TheTopStripResizesAsTheTopEdgeAndThePageFillsTheRest) {
    HWND window = win32::create_main_window(WindowConfig{});
    ASSERT_TRUE(window);
    RECT client{};
    GetClientRect(window, &client);
    // Client points one pixel inside the edges: with a 440 by 780 client area, the top is (220, 1)
    // and the middle (220, 390). WM_NCHITTEST takes screen coordinates, hence the conversion
    // below.
    POINT top{client.right / 2, 1}, middle{client.right / 2, client.bottom / 2}, corner{1, 1};
    for (POINT* point : {&top, &middle, &corner}) ClientToScreen(window, point);
    auto hit = [&](POINT at) { return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)); };
    EXPECT_EQ(hit(top), HTTOP);
    EXPECT_EQ(hit(corner), HTTOPLEFT);
    EXPECT_EQ(hit(middle), HTCLIENT);
    const RECT page = win32::page_area(window);
    EXPECT_GT(page.top, 0) << "the web view would cover the strip and take its hit tests";
    EXPECT_EQ(page.bottom, client.bottom);
    DestroyWindow(window);
}

TEST(Win32MainWindow, OpensCentredAtTheConfiguredInnerSizeWithoutMaximizeBox) {
    const WindowConfig config;
    HWND window = win32::create_main_window(config);
    ASSERT_TRUE(window);
    ASSERT_EQ(GetDpiForWindow(window), 96u) << "the sizes below are for 96 DPI";
    // A null title matches any title, so another window of this class left open could be found
    // instead.
    EXPECT_EQ(FindWindowW(win32::main_window_class, nullptr), window) << "named by its label, found by a later start";

    RECT client{}, outer{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    EXPECT_EQ(client.right - client.left, 440);
    EXPECT_EQ(client.bottom - client.top, 780);

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // The outer frame is centred in the work area, not the full monitor: 440 wide in 1920 gives
    // edges 740 and 1180, middle 960.
    EXPECT_NEAR((outer.left + outer.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, (work.top + work.bottom) / 2, 1);

    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, and this passes only if both are clear.
    EXPECT_FALSE(style & WS_CAPTION) << "the page draws its own title bar";
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);

    // The smallest size the edges can reach, as the inner size.
    MINMAXINFO limits{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // Track sizes count the outer window, so the frame is subtracted to get the inner size. With a
    // frame 16 pixels wide in all, the limit would have to be 396 to leave 380.
    const int frame_width = (outer.right - outer.left) - (client.right - client.left);
    const int frame_height = (outer.bottom - outer.top) - (client.bottom - client.top);
    EXPECT_EQ(limits.ptMinTrackSize.x - frame_width, 380);
    EXPECT_EQ(limits.ptMinTrackSize.y - frame_height, 560);

    DestroyWindow(window);
}

}  // namespace
}  // namespace kalemo
