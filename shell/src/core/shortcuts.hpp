#pragma once
// The global shortcuts: the facility turns the system's presses into one press and one release per
// physical use, the table says what each key sends the page, and registration reports a key
// that another program holds.
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>

#include "core/hotkeys.hpp"
#include "core/scheduler.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

enum class KeyState { pressed, released };

struct ShortcutEvent {
    Key key;
    unsigned modifiers;
    KeyState state;
};

inline constexpr Millis release_sample_interval{50};
inline constexpr Millis key_failure_notice_delay{2000};

class ShortcutFacility {
public:
    using Handler = std::function<void(const ShortcutEvent&)>;
    ShortcutFacility(HotkeySystem& system, Scheduler& scheduler, Handler handler);
    ~ShortcutFacility();
    ShortcutFacility(const ShortcutFacility&) = delete;
    ShortcutFacility& operator=(const ShortcutFacility&) = delete;

    std::optional<std::string> register_key(Key key);

private:
    // Each signal of a grabbed key, auto-repeats included: a key held down yields one press, and
    // its release is found by sampling the key every 50 ms.
    void on_press(Key key, unsigned modifiers);
    void sample_release(Key key, unsigned modifiers);

    HotkeySystem& system_;
    Scheduler& scheduler_;
    Handler handler_;
    std::mutex lock_;
    std::array<bool, 2> held_{};
};

// Whether the window `main` is the active window with the keyboard focus; nothing when unknown.
using MainFocusQuery = std::function<std::optional<bool>()>;

// The handler: F9 press -> `mikrofon` (null); F8 release -> `hbys-aktar` (focus); all else nothing.
void handle_shortcut(const ShortcutEvent& event, EventSink& events, const MainFocusQuery& main_focused);

// Registers F8 then F9. A key that cannot be taken gets the line "<key> kisayolu alinamadi: <why>"
// on `errors` and, `key_failure_notice_delay` later, its failure event, once.
void register_shortcuts(ShortcutFacility& facility, Scheduler& scheduler, EventSink& events, std::ostream& errors);

}  // namespace kalemo
