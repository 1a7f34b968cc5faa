#include "os/linux/linux_hotkeys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <array>


namespace kalemo::linux_os {

namespace {

KeySym keysym_of(Key key) { return key == Key::F8 ? XK_F8 : XK_F9; }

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

std::optional<std::string> X11Hotkeys::grab(Key key) {
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    const KeyCode code = XKeysymToKeycode(x, keysym_of(key));
    if (code == 0) return "klavyede bu tus yok";
    const Window root = DefaultRootWindow(x);
    const std::array<unsigned, 4> lock_variants{0u, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
    // NOTE: another client's grab is refused with BadAccess, which GDK's default error handler
    // treats as fatal; the trap turns it into a return value.
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned modifiers : lock_variants) XGrabKey(x, code, modifiers, root, False, GrabModeAsync, GrabModeAsync);
    XSync(x, False);
    const int error = gdk_x11_display_error_trap_pop(display_);
    if (error == 0) return std::nullopt;
    // A partial grab would make the key work only with some lock states; give all of it back.
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned modifiers : lock_variants) XUngrabKey(x, code, modifiers, root);
    XSync(x, False);
    gdk_x11_display_error_trap_pop_ignored(display_);
    return x_error_text(x, error);
}

bool X11Hotkeys::is_down(Key key) {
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
    for (const Key key : {Key::F8, Key::F9}) {
        if (event->xkey.keycode != XKeysymToKeycode(x, keysym_of(key))) continue;
        const unsigned state = event->xkey.state;
        unsigned modifiers = no_modifiers;
        if (state & ShiftMask) modifiers |= shift;
        if (state & ControlMask) modifiers |= control;
        if (state & Mod1Mask) modifiers |= alt;
        if (state & Mod4Mask) modifiers |= super;
        self->on_press_(key, modifiers);
        return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace kalemo::linux_os
