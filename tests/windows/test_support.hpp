#pragma once
// What the Win32 tests share: the helper program beside the test program, a temporary folder, and a
// visible top-level window with an edit control that can take the keyboard focus.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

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

// Dispatches this thread's messages until `done` holds or `limit` has passed.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        Sleep(5);
    }
    return done();
}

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
        pump_until([this] { return GetForegroundWindow() == frame_ && GetFocus() == edit_; },
                   std::chrono::milliseconds(2000));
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
