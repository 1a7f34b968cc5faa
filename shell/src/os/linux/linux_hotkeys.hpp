#pragma once
// The X11 hot keys: each chosen key grabbed on the root window of GDK's display with exactly its
// modifiers (and with every NumLock/CapsLock combination, which the physician does not count as
// modifiers). Presses arrive through a GDK event filter on the window thread.
#include <gdk/gdk.h>

#include <vector>

#include "core/hotkeys.hpp"

namespace kalemo::linux_os {

class X11Hotkeys final : public HotkeySystem {
public:
    explicit X11Hotkeys(GdkDisplay* display);
    ~X11Hotkeys() override;
    X11Hotkeys(const X11Hotkeys&) = delete;
    X11Hotkeys& operator=(const X11Hotkeys&) = delete;

    void set_press_handler(PressHandler handler) override { on_press_ = std::move(handler); }
    std::optional<std::string> grab(const KeyChord& key) override;
    void release(const KeyChord& key) override;
    bool is_down(const KeyChord& key) override;

private:
    static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
    void ungrab(unsigned keycode, unsigned modifiers);

    GdkDisplay* display_;
    PressHandler on_press_;
    unsigned num_lock_mask_ = 0;
    std::vector<KeyChord> grabbed_;
};

// The X key symbol of a key (without its modifiers).
unsigned long keysym_of(const KeyChord& key);

}  // namespace kalemo::linux_os
