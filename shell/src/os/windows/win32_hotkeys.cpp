/*
 * Registers F8 and F9 as system-wide hot keys on a hidden window and passes each press, with its
 * modifiers, to one handler. A press that arrives before a handler is set is dropped.
 */
#include "os/windows/win32_hotkeys.hpp"

#include "os/windows/win32_error.hpp"

namespace kalemo::win32 {
namespace {

// Hot-key identifiers of an application lie in 0x0000-0xBFFF.
constexpr int hotkey_id(Key key) { return key == Key::F8 ? 0x4B38 : 0x4B39; }

// WM_HOTKEY packs the MOD_ flags in the low word and the virtual key in the high word.
unsigned modifiers_of(LPARAM lparam) {
    const unsigned mod = LOWORD(lparam);
    return ((mod & MOD_SHIFT) ? shift : 0u) | ((mod & MOD_CONTROL) ? control : 0u) | ((mod & MOD_ALT) ? alt : 0u) |
           ((mod & MOD_WIN) ? super : 0u);
}

}  // namespace

UINT virtual_key(Key key) {
    return key == Key::F8 ? VK_F8 : VK_F9;
}

Win32Hotkeys::Win32Hotkeys() {
    window_.on(WM_HOTKEY, [this](WPARAM wparam, LPARAM lparam) {
        const int id = static_cast<int>(wparam);
        if (!on_press_) return;
        if (id == hotkey_id(Key::F8)) on_press_(Key::F8, modifiers_of(lparam));
        if (id == hotkey_id(Key::F9)) on_press_(Key::F9, modifiers_of(lparam));
    });
}

Win32Hotkeys::~Win32Hotkeys() {
    // Runs while window_ still exists, since members are destroyed after this body.
    UnregisterHotKey(window_.handle(), hotkey_id(Key::F8));
    UnregisterHotKey(window_.handle(), hotkey_id(Key::F9));
}

std::optional<std::string> Win32Hotkeys::grab(Key key) {
    if (RegisterHotKey(window_.handle(), hotkey_id(key), MOD_NOREPEAT, virtual_key(key))) return std::nullopt;
    return describe(last_os_error());
}

bool Win32Hotkeys::is_down(Key key) {
    // The top bit means down now; the mask drops the low bit, which only hints at an earlier
    // press.
    return (GetAsyncKeyState(static_cast<int>(virtual_key(key))) & 0x8000) != 0;
}

}  // namespace kalemo::win32
