#include "os/linux/linux_keys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "os/linux/linux_programs.hpp"

namespace kalemo::linux_os {
namespace {

// Releases the modifier keys that are down now (the physician's hand still on Shift or Alt), so
// that Ctrl+V does not arrive as Ctrl+Shift+V.
void release_held_modifiers(Display* x) {
    static constexpr std::array<KeySym, 12> modifiers{XK_Shift_L, XK_Shift_R, XK_Alt_L, XK_Alt_R, XK_Meta_L,
        XK_Meta_R, XK_Super_L, XK_Super_R, XK_ISO_Level3_Shift, XK_Mode_switch, XK_Control_L, XK_Control_R};
    char keys[32] = {};
    XQueryKeymap(x, keys);
    for (const KeySym sym : modifiers) {
        const KeyCode code = XKeysymToKeycode(x, sym);
        if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) XTestFakeKeyEvent(x, code, False, CurrentTime);
    }
}

// The keysym of a character: Latin-1 ones are their own code point, the rest are Unicode keysyms.
KeySym keysym_of(char32_t point) {
    if (point == U'\n') return XK_Return;
    if ((point >= 0x20 && point <= 0x7e) || (point >= 0xa0 && point <= 0xff)) return point;
    return 0x01000000 + point;
}

// The older keysyms under which Turkish keyboards carry the letters that are not Latin-1.
KeySym keyboard_keysym_of(char32_t point) {
    switch (point) {
    case U'ğ': return XK_gbreve;
    case U'Ğ': return XK_Gbreve;
    case U'ş': return XK_scedilla;
    case U'Ş': return XK_Scedilla;
    case U'ı': return XK_idotless;
    case U'İ': return XK_Iabovedot;
    default: return keysym_of(point);
    }
}

struct KeyPlace {
    KeyCode code = 0;
    bool shift = false;
};

// Whether Shift alone selects the second level of the key's type (so that Shift+key types it).
bool shift_gives_second_level(XkbDescPtr keyboard, int code, int group) {
    const XkbKeyTypePtr type = XkbKeyKeyType(keyboard, code, group);
    for (int entry = 0; entry < type->map_count; ++entry) {
        const XkbKTMapEntryRec& map = type->map[entry];
        if (map.active && map.mods.mask == ShiftMask && map.level == 1) return true;
    }
    return false;
}

// Where the keyboard, in its group now, types `sym` on its first level or with Shift.
std::optional<KeyPlace> place_of(XkbDescPtr keyboard, int group, KeySym sym) {
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
        const int groups = XkbKeyNumGroups(keyboard, code);
        if (groups == 0) continue;
        const int in_group = group < groups ? group : 0;
        const int levels = std::min<int>(XkbKeyGroupWidth(keyboard, code, in_group), 2);
        for (int level = 0; level < levels; ++level) {
            if (XkbKeySymEntry(keyboard, code, level, in_group) != sym) continue;
            if (level == 1 && !shift_gives_second_level(keyboard, code, in_group)) continue;
            return KeyPlace{static_cast<KeyCode>(code), level == 1};
        }
    }
    return std::nullopt;
}

void press(Display* x, KeyCode code) {
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
}

}  // namespace

void XTestKeys::type_text(std::u32string_view text) {
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    release_held_modifiers(x);
    XkbDescPtr keyboard = XkbGetMap(x, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!keyboard) return;
    XkbStateRec state{};
    XkbGetState(x, XkbUseCoreKbd, &state);
    const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);

    // Where each character goes; those the keyboard has no key for are put on free keycodes first.
    std::unordered_map<char32_t, KeyPlace> places;
    std::vector<std::pair<KeyCode, KeySym>> lending;
    auto free_keycode = [&]() -> std::optional<KeyCode> {
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
            const bool taken = std::any_of(lent_.begin(), lent_.end(), [&](const auto& l) { return l.first == code; }) ||
                               std::any_of(lending.begin(), lending.end(), [&](const auto& l) { return l.first == code; });
            if (XkbKeyNumGroups(keyboard, code) == 0 && !taken) return static_cast<KeyCode>(code);
        }
        // All lent: the oldest lending that this text does not use goes to the new character.
        for (auto it = lent_.begin(); it != lent_.end(); ++it) {
            const bool used = std::any_of(places.begin(), places.end(), [&](const auto& p) { return p.second.code == it->first; });
            if (used) continue;
            const KeyCode code = it->first;
            lent_.erase(it);
            return code;
        }
        return std::nullopt;
    };
    for (const char32_t point : text) {
        if (places.contains(point)) continue;
        const KeySym sym = keysym_of(point);
        std::optional<KeyPlace> place = place_of(keyboard, state.group, keyboard_keysym_of(point));
        if (!place && keyboard_keysym_of(point) != sym) place = place_of(keyboard, state.group, sym);
        // A lent keycode types its character on both levels: no Shift.
        auto lent = std::find_if(lent_.begin(), lent_.end(), [&](const auto& l) { return l.second == sym; });
        if (!place && lent != lent_.end()) place = KeyPlace{lent->first, false};
        if (!place) {
            if (auto code = free_keycode()) {
                lending.emplace_back(*code, sym);
                place = KeyPlace{*code, false};
            }
        }
        if (place) places.emplace(point, *place);
    }
    for (auto [code, sym] : lending) {
        // On both levels: a key with one letter alone is read as its lower and upper case.
        KeySym both[] = {sym, sym};
        XChangeKeyboardMapping(x, code, 2, both, 1);
        lent_.emplace_back(code, sym);
    }
    XkbFreeKeyboard(keyboard, 0, True);
    // The new keys are in the server's map before the first of them is pressed.
    if (!lending.empty()) XSync(x, False);

    // Caps Lock would turn the letters' case: it is off while the keys go out.
    const bool caps = state.locked_mods & LockMask;
    if (caps) XkbLockModifiers(x, XkbUseCoreKbd, LockMask, 0);
    for (const char32_t point : text) {
        const auto place = places.find(point);
        if (place == places.end()) continue;
        const bool shifted = place->second.shift && shift != 0;
        if (shifted) XTestFakeKeyEvent(x, shift, True, CurrentTime);
        press(x, place->second.code);
        if (shifted) XTestFakeKeyEvent(x, shift, False, CurrentTime);
    }
    if (caps) XkbLockModifiers(x, XkbUseCoreKbd, LockMask, LockMask);
    XFlush(x);
}

void XTestKeys::end_typing() {
    if (lent_.empty()) return;
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    for (auto [code, sym] : lent_) {
        KeySym nothing[] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(x, code, 2, nothing, 1);
    }
    lent_.clear();
    XFlush(x);
}

void XTestKeys::send(std::span<const KeyStroke> strokes) {
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    release_held_modifiers(x);
    for (const auto& stroke : strokes) {
        const KeySym sym = stroke.key == InjectedKey::control ? XK_Control_L : XK_v;
        const KeyCode code = XKeysymToKeycode(x, sym);
        if (code == 0) continue;
        XTestFakeKeyEvent(x, code, stroke.up ? False : True, CurrentTime);
    }
    XFlush(x);
}

std::optional<Program> XTestKeys::focused_program() {
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    const Window focus = focused_window(x);
    if (focus == None) return std::nullopt;
    if (auto program = program_of(x, focus)) return program;
    return Program{Program::By::process, static_cast<std::uint64_t>(getpid())};  // our own window
}

}  // namespace kalemo::linux_os
