#pragma once
// Keystrokes injected with the XTest extension; they reach whichever window has the focus.
#include <gdk/gdk.h>

#include "core/clipboard.hpp"

namespace kalemo::linux_os {

class XTestKeys final : public KeyInjector {
public:
    explicit XTestKeys(GdkDisplay* display) : display_(display) {}
    void send(std::span<const KeyStroke> strokes) override;
    std::optional<Program> focused_program() override;

private:
    GdkDisplay* display_;
};

}  // namespace kalemo::linux_os
