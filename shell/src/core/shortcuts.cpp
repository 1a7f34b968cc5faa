#include "core/shortcuts.hpp"

#include <string>

#include "core/support_log.hpp"

namespace kalemo {

namespace {

std::size_t index_of(KeyRole role) { return role == KeyRole::transfer ? 0 : 1; }

Json hold_step(const char* step) { return Json{{"durum", step}}; }

}  // namespace

const char* key_failure_event(KeyRole role) {
    return role == KeyRole::transfer ? "hbys-kisayol-yok" : "mikrofon-kisayol-yok";
}

ShortcutFacility::ShortcutFacility(HotkeySystem& system, Scheduler& scheduler, Handler handler)
    : system_(system), scheduler_(scheduler), handler_(std::move(handler)) {
    system_.set_press_handler([this](const KeyChord& key, unsigned modifiers) { on_press(key, modifiers); });
}

ShortcutFacility::~ShortcutFacility() { system_.set_press_handler(nullptr); }

std::optional<std::string> ShortcutFacility::register_key(KeyRole role, const KeyChord& key) {
    std::optional<KeyChord> former;
    {
        std::lock_guard guard(lock_);
        former = keys_[index_of(role)];
    }
    if (former == key) return std::nullopt;
    if (auto failure = system_.grab(key)) return failure;
    {
        std::lock_guard guard(lock_);
        keys_[index_of(role)] = key;
    }
    if (former) system_.release(*former);
    return std::nullopt;
}

std::optional<KeyChord> ShortcutFacility::key(KeyRole role) {
    std::lock_guard guard(lock_);
    return keys_[index_of(role)];
}

void ShortcutFacility::on_press(const KeyChord& key, unsigned modifiers) {
    std::optional<KeyRole> role;
    {
        std::lock_guard guard(lock_);
        for (const KeyRole r : key_roles)
            if (keys_[index_of(r)] == key) role = r;
        if (!role || modifiers != key.modifiers) return;
        if (std::exchange(held_[index_of(*role)], true)) return;
    }
    handler_({*role, KeyState::pressed});
    scheduler_.after(release_sample_interval, [this, role = *role, key] { sample_release(role, key); });
}

void ShortcutFacility::sample_release(KeyRole role, KeyChord key) {
    if (system_.is_down(key)) {
        scheduler_.after(release_sample_interval, [this, role, key] { sample_release(role, key); });
        return;
    }
    {
        std::lock_guard guard(lock_);
        held_[index_of(role)] = false;
    }
    handler_({role, KeyState::released});
}

ShortcutHandler::ShortcutHandler(EventSink& events, Scheduler& scheduler, MainFocusQuery main_focused)
    : events_(events), scheduler_(scheduler), main_focused_(std::move(main_focused)) {}

void ShortcutHandler::set_mode(DictationMode mode) {
    std::lock_guard guard(lock_);
    mode_ = mode;
}

void ShortcutHandler::handle(const ShortcutEvent& event) {
    if (event.role == KeyRole::transfer) {
        if (event.state != KeyState::released) return;
        const auto focused = main_focused_ ? main_focused_() : std::nullopt;
        events_.emit("hbys-aktar", focused.value_or(false));
        return;
    }
    std::unique_lock guard(lock_);
    if (event.state == KeyState::pressed) {
        if (mode_ == DictationMode::toggle) {
            guard.unlock();
            events_.emit("mikrofon", nullptr);
            return;
        }
        holding_ = true;
        long_enough_ = false;
        const unsigned press = ++presses_;
        guard.unlock();
        events_.emit("mikrofon", hold_step("basla"));
        scheduler_.after(hold_to_talk_minimum, [this, press] {
            std::lock_guard later(lock_);
            if (press == presses_ && holding_) long_enough_ = true;
        });
        return;
    }
    if (!std::exchange(holding_, false)) return;
    const bool send = long_enough_;
    guard.unlock();
    events_.emit("mikrofon", hold_step(send ? "bitir" : "vazgec"));
}

void register_shortcuts(ShortcutFacility& facility, const std::array<KeyChord, 2>& keys, Scheduler& scheduler,
                        EventSink& events, std::ostream& errors) {
    for (const KeyRole role : key_roles) {
        const KeyChord& key = keys[role == KeyRole::transfer ? 0 : 1];
        auto failure = facility.register_key(role, key);
        if (!failure) failure = facility.limitation();
        if (!failure) continue;
        errors << (key_text(key) + " kisayolu alinamadi: " + *failure + "\n") << std::flush;
        // The log takes the key's name alone: the system's text is not a code of ours.
        log_line(LogLine::key_not_taken(LogCode(key_text(key))));
        scheduler.after(key_failure_notice_delay, [&events, event = key_failure_event(role)] { events.notify(event, nullptr); });
    }
}

}  // namespace kalemo
