#pragma once
// The page's window operations on the window `main`: minimise, close, always-on-top, and the move
// that a press on a drag region starts.
#include <windows.h>

#include <functional>
#include <utility>

#include "core/bridge.hpp"

namespace kalemo::win32 {

class Win32WindowControl final : public WindowControl {
public:
    explicit Win32WindowControl(HWND window) : window_(window) {}
    void minimize() override;
    void close() override;
    void set_always_on_top(bool on) override;
    void start_drag() override;
    // Told of each pin the page sets, once the window has it.
    void on_pinned(std::function<void(bool)> pinned) { pinned_ = std::move(pinned); }

private:
    HWND window_;
    std::function<void(bool)> pinned_;
};

}  // namespace kalemo::win32
