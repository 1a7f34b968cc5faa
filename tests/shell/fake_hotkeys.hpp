#pragma once
// The system's global keys as a test sets them: which keys another program holds, which are down,
// and every grab and release the program asked for, in order.
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/hotkeys.hpp"
#include "core/key_chord.hpp"

namespace kalemo::testing {

class FakeHotkeys final : public HotkeySystem {
public:
    explicit FakeHotkeys(std::string refusal = "BadAccess") : refusal_(std::move(refusal)) {}

    std::optional<std::string> grab(const KeyChord& key) override {
        calls.push_back("grab " + key_text(key));
        if (taken.count(key)) return refusal_;
        return std::nullopt;
    }
    void release(const KeyChord& key) override { calls.push_back("release " + key_text(key)); }
    bool is_down(const KeyChord& key) override { return down.count(key) > 0; }
    void set_press_handler(PressHandler handler) override { press = std::move(handler); }

    PressHandler press;
    std::vector<std::string> calls;
    std::set<KeyChord> taken;
    std::set<KeyChord> down;

private:
    std::string refusal_;
};

}  // namespace kalemo::testing
