#pragma once
// A key the physician or the institution can choose for a global shortcut, with its modifiers, and
// its text ("F8", "Ctrl+Alt+K", "Num0"). Only keys that type nothing may stand alone: the function
// keys, the keypad, Pause, Insert and Scroll Lock. Letters, digits and the Home/End/PageUp/PageDown
// keys need Ctrl or Alt, since alone (or with Shift) they are taken from every text field.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kalemo {

// The modifiers the physician can hold; lock states (NumLock, CapsLock) are not among them.
enum Modifier : unsigned { no_modifiers = 0, shift = 1, control = 2, alt = 4, super = 8 };

struct KeyChord {
    enum class Kind : unsigned char {
        function,  // index 1-24: F1-F24
        keypad,    // index 0-9: the digits; then keypad_add ... keypad_enter
        letter,    // index 0-25: A-Z
        digit,     // index 0-9: the digits of the main keyboard
        pause,
        insert,
        home,
        end,
        page_up,
        page_down,
        scroll_lock,
    };
    static constexpr unsigned char keypad_add = 10, keypad_subtract = 11, keypad_multiply = 12, keypad_divide = 13,
                                   keypad_decimal = 14, keypad_enter = 15;

    Kind kind = Kind::function;
    unsigned char index = 0;
    unsigned modifiers = no_modifiers;  // shift, control and alt only

    auto operator<=>(const KeyChord&) const = default;
};

// The keys that stay as they were before any choice.
inline constexpr KeyChord default_transfer_key{KeyChord::Kind::function, 8, no_modifiers};
inline constexpr KeyChord default_dictation_key{KeyChord::Kind::function, 9, no_modifiers};

// Reads "Ctrl+Alt+K", "shift+f10", "Num5": modifiers (Ctrl, Alt, Shift; each once, any order, any
// case) then one key. Nothing when the text names no key, or a key that may not be chosen so.
std::optional<KeyChord> parse_key(std::string_view text);

// The canonical text: modifiers as "Ctrl+Alt+Shift+", then the key's name.
std::string key_text(const KeyChord& key);

}  // namespace kalemo
