#include "os/linux/linux_hotkeys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>

namespace kalemo::linux_os {

unsigned long keysym_of(const KeyChord& key) {
    using Kind = KeyChord::Kind;
    switch (key.kind) {
        case Kind::function: return XK_F1 + key.index - 1;
        case Kind::letter: return XK_a + key.index;
        case Kind::digit: return XK_0 + key.index;
        case Kind::keypad:
            switch (key.index) {
                case KeyChord::keypad_add: return XK_KP_Add;
                case KeyChord::keypad_subtract: return XK_KP_Subtract;
                case KeyChord::keypad_multiply: return XK_KP_Multiply;
                case KeyChord::keypad_divide: return XK_KP_Divide;
                case KeyChord::keypad_decimal: return XK_KP_Decimal;
                case KeyChord::keypad_enter: return XK_KP_Enter;
                default: return XK_KP_0 + key.index;
            }
        case Kind::pause: return XK_Pause;
        case Kind::insert: return XK_Insert;
        case Kind::home: return XK_Home;
        case Kind::end: return XK_End;
        case Kind::page_up: return XK_Prior;
        case Kind::page_down: return XK_Next;
        case Kind::scroll_lock: return XK_Scroll_Lock;
    }
    return NoSymbol;
}

namespace {

unsigned x_modifiers(unsigned modifiers) {
    return ((modifiers & shift) ? ShiftMask : 0u) | ((modifiers & control) ? ControlMask : 0u) |
           ((modifiers & alt) ? Mod1Mask : 0u);
}

unsigned find_num_lock_mask(Display* display) {
    const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return Mod2Mask;
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < map->max_keypermod; ++i)
            if (num_lock != 0 && map->modifiermap[modifier * map->max_keypermod + i] == num_lock)
                mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

std::string x_error_text(Display* display, int code) {
    std::array<char, 256> text{};
    XGetErrorText(display, code, text.data(), static_cast<int>(text.size()));
    return text.data();
}

}  // namespace

X11Hotkeys::X11Hotkeys(GdkDisplay* display) : display_(display) {
    num_lock_mask_ = find_num_lock_mask(GDK_DISPLAY_XDISPLAY(display_));
    // NOTE: with detectable auto-repeat a held key sends repeated presses and no fake releases;
    // the facility ignores the repeats and finds the real release by sampling the key.
    XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(display_), True, nullptr);
    gdk_window_add_filter(nullptr, &X11Hotkeys::filter, this);
}

X11Hotkeys::~X11Hotkeys() { gdk_window_remove_filter(nullptr, &X11Hotkeys::filter, this); }

// NOTE: the keypad's keys are grabbed by their key code, so that they work with NumLock on or off.
std::optional<std::string> X11Hotkeys::grab(const KeyChord& key) {
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    const KeyCode code = XKeysymToKeycode(x, keysym_of(key));
    if (code == 0) return "klavyede bu tus yok";
    const Window root = DefaultRootWindow(x);
    const unsigned base = x_modifiers(key.modifiers);
    const std::array<unsigned, 4> lock_variants{0u, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
    // NOTE: another client's grab is refused with BadAccess, which GDK's default error handler
    // treats as fatal; the trap turns it into a return value.
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned locks : lock_variants) XGrabKey(x, code, base | locks, root, False, GrabModeAsync, GrabModeAsync);
    XSync(x, False);
    const int error = gdk_x11_display_error_trap_pop(display_);
    if (error == 0) {
        grabbed_.push_back(key);
        return std::nullopt;
    }
    // A partial grab would make the key work only with some lock states; give all of it back.
    ungrab(code, base);
    return x_error_text(x, error);
}

void X11Hotkeys::ungrab(unsigned keycode, unsigned modifiers) {
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    const std::array<unsigned, 4> lock_variants{0u, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned locks : lock_variants) XUngrabKey(x, static_cast<int>(keycode), modifiers | locks, DefaultRootWindow(x));
    XSync(x, False);
    gdk_x11_display_error_trap_pop_ignored(display_);
}

void X11Hotkeys::release(const KeyChord& key) {
    const auto it = std::find(grabbed_.begin(), grabbed_.end(), key);
    if (it == grabbed_.end()) return;
    grabbed_.erase(it);
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    const KeyCode code = XKeysymToKeycode(x, keysym_of(key));
    if (code != 0) ungrab(code, x_modifiers(key.modifiers));
}

bool X11Hotkeys::is_down(const KeyChord& key) {
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    const KeyCode code = XKeysymToKeycode(x, keysym_of(key));
    std::array<char, 32> keys{};
    XQueryKeymap(x, keys.data());
    return (keys[code / 8] >> (code % 8)) & 1;
}

GdkFilterReturn X11Hotkeys::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11Hotkeys*>(data);
    const auto* event = static_cast<XEvent*>(xevent);
    if (event->type != KeyPress || !self->on_press_) return GDK_FILTER_CONTINUE;
    Display* x = GDK_DISPLAY_XDISPLAY(self->display_);
    if (event->xkey.window != DefaultRootWindow(x)) return GDK_FILTER_CONTINUE;
    const unsigned state = event->xkey.state;
    unsigned modifiers = no_modifiers;
    if (state & ShiftMask) modifiers |= shift;
    if (state & ControlMask) modifiers |= control;
    if (state & Mod1Mask) modifiers |= alt;
    if (state & Mod4Mask) modifiers |= super;
    // A copy: the handler may give keys back or take new ones.
    const std::vector<KeyChord> grabbed = self->grabbed_;
    for (const KeyChord& key : grabbed) {
        if (event->xkey.keycode != XKeysymToKeycode(x, keysym_of(key))) continue;
        if ((modifiers & ~super) != key.modifiers) continue;
        self->on_press_(key, modifiers);
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace kalemo::linux_os
