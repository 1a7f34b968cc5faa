#include "os/linux/linux_keys.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace kalemo::linux_os {

void XTestKeys::send(std::span<const KeyStroke> strokes) {
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    for (const auto& stroke : strokes) {
        const KeySym sym = stroke.key == InjectedKey::control ? XK_Control_L : XK_v;
        const KeyCode code = XKeysymToKeycode(x, sym);
        if (code == 0) continue;
        XTestFakeKeyEvent(x, code, stroke.up ? False : True, CurrentTime);
    }
    XFlush(x);
}

}  // namespace kalemo::linux_os
