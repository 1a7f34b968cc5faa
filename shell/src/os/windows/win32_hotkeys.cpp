#include "os/windows/win32_hotkeys.hpp"

#include <algorithm>

#include "os/windows/win32_error.hpp"

namespace kalemo::win32 {
namespace {

// Hot-key identifiers of an application lie in 0x0000-0xBFFF.
constexpr int last_hotkey_id = 0xBFFF;

// WM_HOTKEY packs the MOD_ flags in the low word and the virtual key in the high word.
unsigned modifiers_of(LPARAM lparam) {
    const unsigned mod = LOWORD(lparam);
    return ((mod & MOD_SHIFT) ? shift : 0u) | ((mod & MOD_CONTROL) ? control : 0u) | ((mod & MOD_ALT) ? alt : 0u) |
           ((mod & MOD_WIN) ? super : 0u);
}

UINT system_modifiers(unsigned modifiers) {
    return ((modifiers & shift) ? MOD_SHIFT : 0u) | ((modifiers & control) ? MOD_CONTROL : 0u) |
           ((modifiers & alt) ? MOD_ALT : 0u);
}

}  // namespace

// NOTE: the keypad's digits are VK_NUMPAD0-9 only while NumLock is on; with it off the system
// sends the navigation keys instead.
UINT virtual_key(const KeyChord& key) {
    using Kind = KeyChord::Kind;
    switch (key.kind) {
        case Kind::function: return VK_F1 + key.index - 1u;
        case Kind::letter: return 'A' + key.index;
        case Kind::digit: return '0' + key.index;
        case Kind::keypad:
            switch (key.index) {
                case KeyChord::keypad_add: return VK_ADD;
                case KeyChord::keypad_subtract: return VK_SUBTRACT;
                case KeyChord::keypad_multiply: return VK_MULTIPLY;
                case KeyChord::keypad_divide: return VK_DIVIDE;
                case KeyChord::keypad_decimal: return VK_DECIMAL;
                // The keypad's Enter shares VK_RETURN with the main one.
                case KeyChord::keypad_enter: return VK_RETURN;
                default: return VK_NUMPAD0 + key.index;
            }
        case Kind::pause: return VK_PAUSE;
        case Kind::insert: return VK_INSERT;
        case Kind::home: return VK_HOME;
        case Kind::end: return VK_END;
        case Kind::page_up: return VK_PRIOR;
        case Kind::page_down: return VK_NEXT;
        case Kind::scroll_lock: return VK_SCROLL;
    }
    return 0;
}

Win32Hotkeys::Win32Hotkeys() {
    window_.on(WM_HOTKEY, [this](WPARAM wparam, LPARAM lparam) {
        const int id = static_cast<int>(wparam);
        if (!on_press_) return;
        for (const Registered& entry : registered_) {
            if (entry.id != id) continue;
            // A copy: the handler may give keys back or take new ones.
            const KeyChord key = entry.key;
            on_press_(key, modifiers_of(lparam));
            return;
        }
    });
}

Win32Hotkeys::~Win32Hotkeys() {
    for (const Registered& entry : registered_) UnregisterHotKey(window_.handle(), entry.id);
}

std::optional<std::string> Win32Hotkeys::grab(const KeyChord& key) {
    const int id = next_id_;
    if (!RegisterHotKey(window_.handle(), id, MOD_NOREPEAT | system_modifiers(key.modifiers), virtual_key(key)))
        return describe(last_os_error());
    next_id_ = next_id_ == last_hotkey_id ? 0x4B00 : next_id_ + 1;
    registered_.push_back({key, id});
    return std::nullopt;
}

void Win32Hotkeys::release(const KeyChord& key) {
    const auto it =
        std::find_if(registered_.begin(), registered_.end(), [&](const Registered& entry) { return entry.key == key; });
    if (it == registered_.end()) return;
    UnregisterHotKey(window_.handle(), it->id);
    registered_.erase(it);
}

bool Win32Hotkeys::is_down(const KeyChord& key) {
    return (GetAsyncKeyState(static_cast<int>(virtual_key(key))) & 0x8000) != 0;
}

}  // namespace kalemo::win32
