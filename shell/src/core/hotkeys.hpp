#pragma once
// What a platform must do for the two global keys: grab one system-wide with no modifiers, and
// say whether it is down right now. Presses come back through ShortcutFacility::on_press.
#include <optional>
#include <string>
#include <string_view>

namespace kalemo {

enum class Key { F8, F9 };

// The modifiers the physician can hold; lock states (NumLock, CapsLock) are not among them.
enum Modifier : unsigned { no_modifiers = 0, shift = 1, control = 2, alt = 4, super = 8 };

std::string_view key_name(Key key);

class HotkeySystem {
public:
    virtual ~HotkeySystem() = default;
    // Returns nothing on success, otherwise the system's description of the failure.
    virtual std::optional<std::string> grab(Key key) = 0;
    virtual bool is_down(Key key) = 0;
};

}  // namespace kalemo
