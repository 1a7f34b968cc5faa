/*
 * Converts shortcut text to a key chord and back. `parse_key` takes the modifiers off the front,
 * leaves the rest to `parse_base`, then refuses chords that would take ordinary typing keys.
 * `key_text` writes the same names in one fixed order, both directions sharing the two tables, so
 * "shift+ctrl+k" comes back as "Ctrl+Shift+K".
 */
#include "core/key_chord.hpp"

#include <array>
#include <cctype>

namespace kalemo {
namespace {

using Kind = KeyChord::Kind;

struct NamedKey {
    std::string_view name;
    Kind kind;
    unsigned char index;
};

// The array size must equal the number of entries: a larger one would add an entry with an empty
// name, which an empty text would match. Kinds with a single key use index 0, since `key_text`
// compares kind and index.
constexpr std::array<NamedKey, 13> named_keys{{
    {"NumAdd", Kind::keypad, KeyChord::keypad_add},
    {"NumSubtract", Kind::keypad, KeyChord::keypad_subtract},
    {"NumMultiply", Kind::keypad, KeyChord::keypad_multiply},
    {"NumDivide", Kind::keypad, KeyChord::keypad_divide},
    {"NumDecimal", Kind::keypad, KeyChord::keypad_decimal},
    {"NumEnter", Kind::keypad, KeyChord::keypad_enter},
    {"Pause", Kind::pause, 0},
    {"Insert", Kind::insert, 0},
    {"Home", Kind::home, 0},
    {"End", Kind::end, 0},
    {"PageUp", Kind::page_up, 0},
    {"PageDown", Kind::page_down, 0},
    {"ScrollLock", Kind::scroll_lock, 0},
}};

struct ModifierName {
    std::string_view name;
    unsigned modifier;
};

// The order here is the order `key_text` writes. `super` has no entry, so `parse_key` refuses it
// as a modifier.
constexpr std::array<ModifierName, 3> modifier_names{{{"Ctrl", control}, {"Alt", alt}, {"Shift", shift}}};

// The casts matter because `std::tolower` is undefined for negative values, which a plain `char`
// beyond ASCII can have.
bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// "1"-"24" as a number; nothing otherwise (no sign, no leading zero).
std::optional<unsigned> small_number(std::string_view text, unsigned low, unsigned high) {
    // "0" alone passes, for "Num0", while "08" does not. Two digits at most keep the value below
    // 100, so it cannot overflow.
    if (text.empty() || text.size() > 2 || (text[0] == '0' && text.size() > 1)) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<KeyChord> parse_base(std::string_view name) {
    for (const auto& key : named_keys)
        if (same_letters(name, key.name)) return KeyChord{key.kind, key.index, no_modifiers};
    // Single characters come before the function keys, so "F" is the letter with index 5 and "F8"
    // the function key. "k" becomes 'K' - 'A' = 10.
    if (name.size() == 1) {
        const auto c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(name[0])));
        if (c >= 'A' && c <= 'Z') return KeyChord{Kind::letter, static_cast<unsigned char>(c - 'A'), no_modifiers};
        if (c >= '0' && c <= '9') return KeyChord{Kind::digit, static_cast<unsigned char>(c - '0'), no_modifiers};
        return std::nullopt;
    }
    if (same_letters(name.substr(0, 1), "F")) {
        if (const auto n = small_number(name.substr(1), 1, 24))
            return KeyChord{Kind::function, static_cast<unsigned char>(*n), no_modifiers};
        return std::nullopt;
    }
    // The length check leaves room for exactly one digit: "Num5" is read, "Num10" is not.
    if (name.size() == 4 && same_letters(name.substr(0, 3), "Num")) {
        if (const auto n = small_number(name.substr(3), 0, 9))
            return KeyChord{Kind::keypad, static_cast<unsigned char>(*n), no_modifiers};
    }
    return std::nullopt;
}

// Keys that type or move the text cursor in every text field.
bool needs_ctrl_or_alt(Kind kind) {
    return kind == Kind::letter || kind == Kind::digit || kind == Kind::home || kind == Kind::end ||
           kind == Kind::page_up || kind == Kind::page_down;
}

}  // namespace

std::optional<KeyChord> parse_key(std::string_view text) {
    unsigned modifiers = no_modifiers;
    for (;;) {
        // Every '+' separates; the keypad's plus key is written "NumAdd". For "Ctrl+Alt+K" the
        // modifiers grow from 0 to 2 to 6, and "K" is left.
        const auto plus = text.find('+');
        if (plus == std::string_view::npos) break;
        const auto part = text.substr(0, plus);
        unsigned found = no_modifiers;
        for (const auto& m : modifier_names)
            if (same_letters(part, m.name)) found = m.modifier;
        // Refuses an unknown or empty part as well as a repeated modifier, such as "Ctrl+Ctrl+K".
        if (found == no_modifiers || (modifiers & found)) return std::nullopt;
        modifiers |= found;
        text.remove_prefix(plus + 1);
    }
    auto key = parse_base(text);
    if (!key) return std::nullopt;
    key->modifiers = modifiers;
    // "Shift+K" has modifiers 1, which share no bit with control | alt (6), so it is refused;
    // "Shift+F10" passes because function keys need neither.
    if (needs_ctrl_or_alt(key->kind) && !(modifiers & (control | alt))) return std::nullopt;
    return key;
}

std::string key_text(const KeyChord& key) {
    std::string text;
    for (const auto& m : modifier_names)
        if (key.modifiers & m.modifier) text += std::string(m.name) + "+";
    switch (key.kind) {
        case Kind::function: return text + "F" + std::to_string(key.index);
        case Kind::letter: return text + static_cast<char>('A' + key.index);
        case Kind::digit: return text + static_cast<char>('0' + key.index);
        case Kind::keypad:
            // Indexes above 9 are the named keypad keys and go on to the table below: 15 gives
            // "NumEnter".
            if (key.index <= 9) return text + "Num" + static_cast<char>('0' + key.index);
            break;
        default: break;
    }
    for (const auto& named : named_keys)
        if (named.kind == key.kind && named.index == key.index) return text + std::string(named.name);
    // Reached only by a chord that `parse_key` cannot produce, such as keypad index 16.
    return text + "?";
}

}  // namespace kalemo
