#pragma once
// The global shortcuts: the facility holds one key for each role and turns the system's presses
// into one press and one release per physical use; the handler says what each role's use sends
// the page (the dictation key by toggle or held to talk); registration reports a key that another
// program holds.
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>

#include "core/hotkeys.hpp"
#include "core/scheduler.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

// The transfer key (F8 unless chosen otherwise) and the dictation key (F9).
enum class KeyRole { transfer, dictation };
inline constexpr std::array<KeyRole, 2> key_roles{KeyRole::transfer, KeyRole::dictation};

enum class KeyState { pressed, released };

struct ShortcutEvent {
    KeyRole role;
    KeyState state;
    bool operator==(const ShortcutEvent&) const = default;
};

inline constexpr Millis release_sample_interval{50};
inline constexpr Millis key_failure_notice_delay{2000};
// A hold of the dictation key shorter than this records nothing.
inline constexpr Millis hold_to_talk_minimum{500};

class ShortcutFacility {
public:
    using Handler = std::function<void(const ShortcutEvent&)>;
    ShortcutFacility(HotkeySystem& system, Scheduler& scheduler, Handler handler);
    ~ShortcutFacility();
    ShortcutFacility(const ShortcutFacility&) = delete;
    ShortcutFacility& operator=(const ShortcutFacility&) = delete;

    // Grabs `key` for `role`; once it is held, the role's former key is given back at once. A key
    // the system refuses leaves the former one working. Window thread.
    std::optional<std::string> register_key(KeyRole role, const KeyChord& key);
    // The key the role holds; nothing when none could be taken.
    std::optional<KeyChord> key(KeyRole role);
    // Why the keys taken work only in part (a Wayland session); nothing when they work everywhere.
    std::optional<std::string> limitation() const { return system_.limitation(); }

private:
    // Each signal of a grabbed key, auto-repeats included: a key held down yields one press, and
    // its release is found by sampling the key every 50 ms. Only the key with exactly its own
    // modifiers counts.
    void on_press(const KeyChord& key, unsigned modifiers);
    void sample_release(KeyRole role, KeyChord key);

    HotkeySystem& system_;
    Scheduler& scheduler_;
    Handler handler_;
    std::mutex lock_;
    std::array<std::optional<KeyChord>, 2> keys_;
    std::array<bool, 2> held_{};
};

// Whether the window `main` is the active window with the keyboard focus; nothing when unknown.
using MainFocusQuery = std::function<std::optional<bool>()>;

// How the dictation key records: a press starts and the next stops (the default), or recording
// while it is held.
enum class DictationMode { toggle, hold };

// What each use of a role's key sends the page:
//   transfer key released                 -> `hbys-aktar` (whether `main` had the focus)
//   dictation key pressed, toggle          -> `mikrofon` null
//   dictation key pressed, hold            -> `mikrofon` {"durum": "basla"}
//   released after `hold_to_talk_minimum`  -> `mikrofon` {"durum": "bitir"} (stop and send)
//   released sooner                        -> `mikrofon` {"durum": "vazgec"} (stop, send nothing)
// A hold keeps the mode it was pressed in. Events of the window thread only.
class ShortcutHandler {
public:
    ShortcutHandler(EventSink& events, Scheduler& scheduler, MainFocusQuery main_focused);
    ShortcutHandler(const ShortcutHandler&) = delete;
    ShortcutHandler& operator=(const ShortcutHandler&) = delete;

    void set_mode(DictationMode mode);
    void handle(const ShortcutEvent& event);

private:
    EventSink& events_;
    Scheduler& scheduler_;
    MainFocusQuery main_focused_;
    std::mutex lock_;
    DictationMode mode_ = DictationMode::toggle;
    bool holding_ = false;
    bool long_enough_ = false;
    unsigned presses_ = 0;
};

// The role's failure event: `hbys-kisayol-yok` or `mikrofon-kisayol-yok`.
const char* key_failure_event(KeyRole role);

// Registers the transfer key then the dictation key. A key that cannot be taken (or works only in
// part) gets the line
// "<key> kisayolu alinamadi: <why>" on `errors` and, `key_failure_notice_delay` later, its
// failure event, once.
void register_shortcuts(ShortcutFacility& facility, const std::array<KeyChord, 2>& keys, Scheduler& scheduler,
                        EventSink& events, std::ostream& errors);

}  // namespace kalemo
