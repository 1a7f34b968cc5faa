#pragma once
// The global keys: RegisterHotKey on the shell's hidden window with MOD_NOREPEAT and exactly the
// key's modifiers, one identifier per key taken, so a held key gives one WM_HOTKEY. The system
// sends no release: the facility samples GetAsyncKeyState on the window thread's timer.
#include <vector>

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
    std::optional<std::string> grab(const KeyChord& key) override;  // window thread
    void release(const KeyChord& key) override;                    // window thread
    bool is_down(const KeyChord& key) override;                    // any thread

private:
    struct Registered {
        KeyChord key;
        int id;
    };
    MessageWindow window_;
    PressHandler on_press_;
    std::vector<Registered> registered_;
    int next_id_ = 0x4B00;
};

// The virtual-key code of a key (without its modifiers).
UINT virtual_key(const KeyChord& key);

}  // namespace kalemo::win32
