#pragma once
// Keystrokes injected with the XTest extension; they reach whichever window has the focus. Text is
// typed on the keys the keyboard has for its characters (with Shift where their second level is
// meant); a character it has no key for is put for the time of the typing on a keycode that types
// nothing, which is given back by end_typing().
#include <X11/X.h>
#include <gdk/gdk.h>

#include <utility>
#include <vector>

#include "core/clipboard.hpp"

namespace kalemo::linux_os {

class XTestKeys final : public KeyInjector {
public:
    explicit XTestKeys(GdkDisplay* display) : display_(display) {}
    void send(std::span<const KeyStroke> strokes) override;
    void type_text(std::u32string_view text) override;
    void end_typing() override;
    std::optional<Program> focused_program() override;

private:
    GdkDisplay* display_;
    std::vector<std::pair<unsigned char, KeySym>> lent_;  // keycodes lent, oldest first, and what they type
};

}  // namespace kalemo::linux_os
