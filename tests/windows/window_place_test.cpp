// The window `main` opens where the physician left it, from the place file, and keeps that place as
// it moves and is pinned: the real window with its page host, on the test-only runtime.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/command_table.hpp"
#include "core/context.hpp"
#include "core/page_host.hpp"
#include "core/window_place.hpp"
#include "os/windows/win32_run.hpp"
#include "os/windows/win32_window_place.hpp"
#include "support/fake_webview2.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

// Opens a real main window with a page host on the fake web view, its place kept in a temporary
// file that is deleted before and after each test. A test may write that file first with save();
// open() then creates the window, applies the place and shows it, and the frame, the topmost style
// and the fake's call log are read back. Changes made to the open window are checked the other
// way, by parsing what was written to the file. The fixture holds one opened window, so close()
// comes before a second open().
class Win32WindowPlace : public ::testing::Test {
protected:
    void SetUp() override {
        // The DLL is looked up, not loaded, so before it is in the process there is no log to
        // clear. Once it is, a pin notice left by an earlier test would satisfy page_heard_pin().
        if (GetModuleHandleW(L"WebView2Loader.dll")) call<FakeClear>("fake_webview2_clear")();
        std::filesystem::remove(path_);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
        // From edges to origin and size: a work area from (0, 40) to (1920, 1080) becomes {0, 40,
        // 1920, 1040}.
        work_ = {monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right - monitor.rcWork.left,
                 monitor.rcWork.bottom - monitor.rcWork.top};
    }
    void TearDown() override {
        close();
        std::filesystem::remove(path_);
    }

    template <typename F>
    F call(const char* name) {
        // The DLL must already be loaded and export `name`, and F must match that export's
        // signature, since the casts check neither.
        return reinterpret_cast<F>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"WebView2Loader.dll"), name)));
    }

    void save(Rect frame, bool pinned) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // open() reads it.
        std::ofstream(path_, std::ios::binary) << window_place_text(WindowPlace{frame, 16, 8, 8, 0, pinned});
    }

    // As the program starts: the window, its place, then shown.
    HWND open() {
        opened_ = win32::open_main_window(page_host_, WindowConfig{}, compiled_pages());
        // ASSERT_TRUE cannot be used in a function that returns a value, so the error is reported
        // here and the null handle stops the caller at its own ASSERT_TRUE.
        EXPECT_TRUE(opened_.main) << opened_.error;
        if (!opened_.main) return nullptr;
        win32::remember_window_place(*opened_.main, WindowConfig{}, path_.wstring());
        ShowWindow(opened_.main->window, SW_SHOW);
        return opened_.main->window;
    }

    // The window goes as at exit; its WM_QUIT is taken, or the next window's start would end at it.
    void close() {
        // Reset first, then drain, so that a WM_QUIT posted while the window goes is already
        // queued. A second call is harmless, as when TearDown follows a test that closed its
        // window itself.
        opened_ = {};
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }

    static Rect frame_of(HWND window) {
        RECT frame{};
        GetWindowRect(window, &frame);
        return {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
    }
    static bool topmost(HWND window) { return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

    // Reads the file anew on each call, so pump_until can wait on it.
    std::optional<WindowPlace> written() { return read_window_place(testing::read_file(path_)); }
    // The page has heard the pin: the newest notice of it says `on`.
    bool page_heard_pin(bool on) {
        const std::string key = R"("pencere-ustte":{"payload":)", want = on ? "true" : "false";
        return testing::pump_until([&] {
            // The search runs from the end, so with false logged first and true after it, only
            // `on` = true matches. The npos test comes first because npos plus the key length
            // would wrap round to a small offset.
            const std::string all = call<FakeCalls>("fake_webview2_calls")();
            const auto at = all.rfind(key);
            return at != std::string::npos && all.compare(at + key.size(), want.size(), want) == 0;
        });
    }

    std::filesystem::path path_ = testing::temp_file("pencere.json");
    Rect work_;
    CommandTable commands_;
    // Built from commands_, so it is declared after it; opened_ comes last and is therefore
    // destroyed before the page host it was opened with.
    PageHost page_host_{commands_};
    win32::OpenedWindow opened_;
};

TEST_F(Win32WindowPlace, ASavedPlaceOnAMonitorOpensExactlyThereAndPinnedAsItWas) {
    // The odd offsets keep this place from passing for a centred one.
    const Rect saved{work_.x + 37, work_.y + 45, 470, 690};
    save(saved, true);
    HWND window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(frame_of(window), saved);
    EXPECT_TRUE(topmost(window));
    EXPECT_TRUE(page_heard_pin(true)) << "the page's pin button shows the pin it did not set";
}

TEST_F(Win32WindowPlace, APlaceOffEveryMonitorOpensCentredOnThePrimaryMonitor) {
    struct Case {
        const char* what;
        Rect saved;
        int width, height;  // expected
    };
    // In the third case the frame spans y from -690 to 10 relative to the work area, so 10 pixels
    // still overlap it; an overlap test alone would accept that place. The last case also expects
    // the size cut down to the work area.
    const Case cases[] = {
        {"a monitor unplugged, far to the left", {-5000, 200, 470, 690}, 470, 690},
        {"right of the monitor", {work_.x + work_.width + 10, work_.y + 100, 470, 690}, 470, 690},
        {"its title bar above the monitor", {work_.x + 100, work_.y - 690, 470, 700}, 470, 700},
        {"larger than the monitor", {-5000, -5000, work_.width + 900, work_.height + 900}, work_.width, work_.height},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        save(c.saved, false);
        HWND window = open();
        ASSERT_TRUE(window);
        const Rect frame = frame_of(window);
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        // One pixel is allowed for integer halving: a frame 471 wide centred in 1920 starts at
        // 724, and 724 + 235 is 959, not 960.
        EXPECT_NEAR(frame.x + frame.width / 2, work_.x + work_.width / 2, 1);
        EXPECT_NEAR(frame.y + frame.height / 2, work_.y + work_.height / 2, 1);
        EXPECT_FALSE(topmost(window));
        close();
    }
}

TEST_F(Win32WindowPlace, AMoveIsWrittenOnceSettledThePinAtOnceAndAMinimisedWindowKeepsItsPlace) {
    HWND window = open();
    ASSERT_TRUE(window);
    EXPECT_FALSE(std::filesystem::exists(path_)) << "an unmoved window writes nothing";

    const Rect moved{work_.x + 120, work_.y + 60, 500, 720};
    SetWindowPos(window, nullptr, moved.x, moved.y, moved.width, moved.height, SWP_NOZORDER | SWP_NOACTIVATE);
    // The write comes only after the move settles, so messages are pumped until then. No file
    // existed before, so whatever parses here came from this move.
    ASSERT_TRUE(testing::pump_until([&] { return written().has_value(); }));
    EXPECT_EQ(written()->frame, moved);
    EXPECT_FALSE(written()->pinned);

    // Nothing is pumped before the next read, so the write must happen inside this call; otherwise
    // the file would still hold the unpinned place from the move.
    opened_.main->control->set_always_on_top(true);
    ASSERT_TRUE(written());
    EXPECT_TRUE(written()->pinned) << "written with the pin, without waiting";
    EXPECT_EQ(written()->frame, moved);
    EXPECT_TRUE(page_heard_pin(true));

    // Minimised, the window is far off every monitor; at exit the place it had is the one kept.
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(testing::pump_until([&] { return IsIconic(window) != FALSE; }));
    // Flushed while still minimised: if the current window rectangle were taken, the parked
    // position would replace `moved`.
    opened_.main->place->flush();
    close();
    ASSERT_TRUE(written());
    EXPECT_EQ(written()->frame, moved);

    window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(frame_of(window), moved) << "the next start opens there";
    EXPECT_TRUE(topmost(window));
}

}  // namespace
}  // namespace kalemo
