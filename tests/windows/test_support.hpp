#pragma once
// What the Win32 tests share: the helper program beside the test program, a temporary folder, and a
// visible top-level window with an edit control that can take the keyboard focus.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/scheduler.hpp"
#include "os/windows/win32_process.hpp"

namespace kalemo::testing {

inline std::filesystem::path helper_program() {
    return *win32::Win32ProcessSystem().executable_dir() / "kalemo_win_helper.exe";
}

// The build's output folder, as the program is installed: the shell and backend\ beside it.
inline std::filesystem::path output_folder() {
    return *win32::Win32ProcessSystem().executable_dir() / KALEMO_TEST_OUT_DIR;
}
inline std::filesystem::path desktop_program() { return output_folder() / "kalemo-desktop.exe"; }
// The test-only WebView2 runtime, built beside the test program under the loader's name: a shell
// with it beside it runs under Wine, where no runtime exists.
inline std::filesystem::path test_runtime() {
    return *win32::Win32ProcessSystem().executable_dir() / "WebView2Loader.dll";
}
inline std::filesystem::path service_program() { return output_folder() / "backend" / "kalemo-backend.exe"; }

inline std::filesystem::path temp_file(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("kalemo-test-" + std::to_string(GetCurrentProcessId()) + "-" + name);
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Dispatches this thread's messages until `done` holds, however long a busy machine takes (ctest
// ends a test that never gets there).
inline bool pump_until(const std::function<bool()>& done) {
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        Sleep(5);
    }
}

// Dispatches every message posted to this thread so far: posted messages come in order, so a
// marker posted behind them comes last.
inline void pump_posted() {
    constexpr UINT marker = WM_APP + 0x4B4C;
    PostThreadMessageW(GetCurrentThreadId(), marker, 0, 0);
    for (;;) {
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(5);
            continue;
        }
        if (message.hwnd == nullptr && message.message == marker) return;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Runs each delayed piece of work on a detached thread that sleeps first: the Win32 layer's parts
// alone, with no message loop of the program around them.
class ThreadScheduler final : public Scheduler {
public:
    void sleep(Millis duration) override { std::this_thread::sleep_for(duration); }
    void after(Millis delay, std::function<void()> work) override {
        std::thread([delay, work = std::move(work)] {
            std::this_thread::sleep_for(delay);
            work();
        }).detach();
    }
};

// The thread scheduler, watched: it counts the delayed pieces of work it has finished, runs
// `before_next_sleep` (once) when it is next asked to pause, and keeps the work of a held delay for
// the test to run: what a test checks then does not hang on how soon a busy machine gets there.
class WatchedScheduler final : public Scheduler {
public:
    void sleep(Millis duration) override {
        if (auto hook = std::exchange(before_next_sleep, nullptr)) hook();
        inner_.sleep(duration);
    }
    void after(Millis delay, std::function<void()> work) override {
        {
            std::lock_guard guard(lock_);
            if (held_delays_.contains(delay)) {
                held_.emplace_back(delay, std::move(work));
                return;
            }
        }
        inner_.after(delay, [done = done_, work = std::move(work)] {
            work();
            ++*done;
        });
    }
    int finished() const { return done_->load(); }

    // From now on, work due after `delay` runs only through run_held.
    void hold(Millis delay) {
        std::lock_guard guard(lock_);
        held_delays_.insert(delay);
    }
    // Runs the work held for `delay` so far, on this thread; returns how many pieces there were.
    int run_held(Millis delay) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard guard(lock_);
            for (auto it = held_.begin(); it != held_.end();) {
                if (it->first != delay) {
                    ++it;
                    continue;
                }
                due.push_back(std::move(it->second));
                it = held_.erase(it);
            }
        }
        for (auto& work : due) work();
        return static_cast<int>(due.size());
    }

    std::function<void()> before_next_sleep;

private:
    ThreadScheduler inner_;
    // Shared with the work in flight, which may end after this object.
    std::shared_ptr<std::atomic<int>> done_ = std::make_shared<std::atomic<int>>(0);
    std::mutex lock_;
    std::set<Millis> held_delays_;
    std::vector<std::pair<Millis, std::function<void()>>> held_;
};

// A top-level window with a single-line edit control that holds the keyboard focus.
class EditWindow {
public:
    EditWindow() {
        frame_ = CreateWindowExW(0, L"STATIC", L"HBYS", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 120, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 360, 24, frame_,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(frame_);
        SetFocus(edit_);
        pump_until([this] { return GetForegroundWindow() == frame_ && GetFocus() == edit_; });
    }
    ~EditWindow() { DestroyWindow(frame_); }
    EditWindow(const EditWindow&) = delete;
    EditWindow& operator=(const EditWindow&) = delete;

    HWND frame() const { return frame_; }
    HWND edit() const { return edit_; }
    std::wstring text() const {
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit_)) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(edit_, text.data(), static_cast<int>(text.size()))));
        return text;
    }

private:
    HWND frame_ = nullptr;
    HWND edit_ = nullptr;
};

}  // namespace kalemo::testing
