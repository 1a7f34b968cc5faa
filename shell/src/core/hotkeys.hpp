#pragma once
// What a platform must do for the global keys: grab a key system-wide with exactly its modifiers,
// give a grab back, report each signal of a grabbed key (auto-repeats included), and say whether
// a key is down right now.
#include <functional>
#include <optional>
#include <string>

#include "core/key_chord.hpp"

namespace kalemo {

class HotkeySystem {
public:
    // The grabbed key that was pressed, and the modifiers held with it.
    using PressHandler = std::function<void(const KeyChord& key, unsigned modifiers)>;
    virtual ~HotkeySystem() = default;
    virtual void set_press_handler(PressHandler handler) = 0;
    // Returns nothing on success, otherwise the system's description of the failure.
    virtual std::optional<std::string> grab(const KeyChord& key) = 0;
    // The key reaches the program in front again.
    virtual void release(const KeyChord& key) = 0;
    // Why a grabbed key still does not reach the program from every window; nothing when it does.
    virtual std::optional<std::string> limitation() const { return std::nullopt; }
    // Whether the key itself (without its modifiers) is held down.
    virtual bool is_down(const KeyChord& key) = 0;
};

}  // namespace kalemo
