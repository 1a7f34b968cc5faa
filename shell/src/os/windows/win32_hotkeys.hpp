#pragma once
// The global F8 and F9: RegisterHotKey on the shell's hidden window with MOD_NOREPEAT, so a held key
// gives one WM_HOTKEY; whether a key is still down is sampled with GetAsyncKeyState.
#include "core/hotkeys.hpp"
#include "os/windows/win32_message_window.hpp"

namespace kalemo::win32 {

class Win32Hotkeys final : public HotkeySystem {
public:
    Win32Hotkeys();  // on the window thread, which dispatches the hot-key messages
    ~Win32Hotkeys() override;
    Win32Hotkeys(const Win32Hotkeys&) = delete;
    Win32Hotkeys& operator=(const Win32Hotkeys&) = delete;

    void set_press_handler(PressHandler handler) override { on_press_ = std::move(handler); }
    std::optional<std::string> grab(Key key) override;  // window thread
    bool is_down(Key key) override;                    // any thread

private:
    MessageWindow window_;
    PressHandler on_press_;
};

UINT virtual_key(Key key);

}  // namespace kalemo::win32
