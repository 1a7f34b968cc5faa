#include "os/linux/linux_keys.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <unistd.h>

#include <array>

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

}  // namespace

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
