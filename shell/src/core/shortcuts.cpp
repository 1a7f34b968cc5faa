#include "core/shortcuts.hpp"

#include "core/support_log.hpp"

namespace kalemo {

namespace {

struct ShortcutRow {
    Key key;
    const char* failure_event;
};

constexpr std::array<ShortcutRow, 2> shortcut_table{{
    {Key::F8, "hbys-kisayol-yok"},
    {Key::F9, "mikrofon-kisayol-yok"},
}};

std::size_t index_of(Key key) { return key == Key::F8 ? 0 : 1; }

}  // namespace

std::string_view key_name(Key key) { return key == Key::F8 ? "F8" : "F9"; }

ShortcutFacility::ShortcutFacility(HotkeySystem& system, Scheduler& scheduler, Handler handler)
    : system_(system), scheduler_(scheduler), handler_(std::move(handler)) {
    system_.set_press_handler([this](Key key, unsigned modifiers) { on_press(key, modifiers); });
}

ShortcutFacility::~ShortcutFacility() { system_.set_press_handler(nullptr); }

std::optional<std::string> ShortcutFacility::register_key(Key key) { return system_.grab(key); }

void ShortcutFacility::on_press(Key key, unsigned modifiers) {
    {
        std::lock_guard guard(lock_);
        if (std::exchange(held_[index_of(key)], true)) return;
    }
    handler_({key, modifiers, KeyState::pressed});
    scheduler_.after(release_sample_interval, [this, key, modifiers] { sample_release(key, modifiers); });
}

void ShortcutFacility::sample_release(Key key, unsigned modifiers) {
    if (system_.is_down(key)) {
        scheduler_.after(release_sample_interval, [this, key, modifiers] { sample_release(key, modifiers); });
        return;
    }
    {
        std::lock_guard guard(lock_);
        held_[index_of(key)] = false;
    }
    handler_({key, modifiers, KeyState::released});
}

void handle_shortcut(const ShortcutEvent& event, EventSink& events, const MainFocusQuery& main_focused) {
    if (event.modifiers != no_modifiers) return;
    if (event.key == Key::F9 && event.state == KeyState::pressed) {
        events.emit("mikrofon", nullptr);
        return;
    }
    if (event.key == Key::F8 && event.state == KeyState::released) {
        const auto focused = main_focused ? main_focused() : std::nullopt;
        events.emit("hbys-aktar", focused.value_or(false));
    }
}

void register_shortcuts(ShortcutFacility& facility, Scheduler& scheduler, EventSink& events, std::ostream& errors) {
    for (const auto& row : shortcut_table) {
        const auto failure = facility.register_key(row.key);
        if (!failure) continue;
        errors << (std::string(key_name(row.key)) + " kisayolu alinamadi: " + *failure + "\n") << std::flush;
        // The log takes the key's name alone: the system's text is not a code of ours.
        log_line(LogLine::key_not_taken(LogCode(key_name(row.key))));
        scheduler.after(key_failure_notice_delay, [&events, event = row.failure_event] { events.notify(event, nullptr); });
    }
}

}  // namespace kalemo
