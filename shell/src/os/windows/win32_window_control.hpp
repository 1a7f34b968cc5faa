#pragma once
// The page's window operations on the window `main`: minimise, close, always-on-top, and the move
// that a press on a drag region starts.
#include <windows.h>

#include "core/bridge.hpp"

namespace kalemo::win32 {

class Win32WindowControl final : public WindowControl {
public:
    explicit Win32WindowControl(HWND window) : window_(window) {}
    void minimize() override;
    void close() override;
    void set_always_on_top(bool on) override;
    void start_drag() override;

private:
    HWND window_;
};

}  // namespace kalemo::win32
