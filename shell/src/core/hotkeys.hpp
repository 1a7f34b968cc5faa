#pragma once
// What a platform must do for the two global keys: grab one system-wide with no modifiers, report
// each signal of a grabbed key (auto-repeats included), and say whether a key is down right now.
#include <functional>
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
    using PressHandler = std::function<void(Key key, unsigned modifiers)>;
    virtual ~HotkeySystem() = default;
    virtual void set_press_handler(PressHandler handler) = 0;
    // Returns nothing on success, otherwise the system's description of the failure.
    virtual std::optional<std::string> grab(Key key) = 0;
    virtual bool is_down(Key key) = 0;
};

}  // namespace kalemo
