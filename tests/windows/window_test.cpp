// The page's window operations on a real Wine window.
#include <gtest/gtest.h>

#include "os/windows/win32_window_control.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

using namespace std::chrono_literals;

TEST(Win32WindowControl, AlwaysOnTopMinimiseAndClose) {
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
    EXPECT_TRUE(testing::pump_until([&] { return IsIconic(window) != FALSE; }, 2000ms));

    control.close();  // a window without its own handler is destroyed by the default close
    EXPECT_TRUE(testing::pump_until([&] { return !IsWindow(window); }, 2000ms));
}

}  // namespace
}  // namespace kalemo
