#include "core/hbys_paste.hpp"

#include <array>

namespace kalemo {

HbysPaster::HbysPaster(Clipboard& clipboard, KeyInjector& keys, Scheduler& scheduler)
    : clipboard_(clipboard), keys_(keys), scheduler_(scheduler) {}

std::optional<std::string> HbysPaster::paste(const std::string& text) {
    if (auto refused = keys_.refusal()) return refused;
    // NOTE: reading a clipboard that another program owns may run the window thread's event loop
    // (GTK waits for the owner's answer), and with it a due restore or another command: no lock
    // is held while the clipboard is read.
    auto previous = clipboard_.read_text();
    std::uint64_t call = 0;
    {
        std::lock_guard guard(lock_);
        // While an earlier paste waits for its restore, the clipboard still holding that paste
        // means the physician's own text is the one saved before it.
        if (restore_pending_ && previous == pasted_) previous = original_;
        if (const auto error = clipboard_.set_text(text, Sensitivity::secret)) return clipboard_error_text(*error);
        call = ++last_call_;
        restore_pending_ = true;
        pasted_ = text;
        original_ = std::move(previous);
    }
    scheduler_.sleep(paste_keys_delay);
    static constexpr std::array<KeyStroke, 4> ctrl_v{{
        {InjectedKey::control, false},
        {InjectedKey::v, false},
        {InjectedKey::v, true},
        {InjectedKey::control, true},
    }};
    keys_.send(ctrl_v);
    scheduler_.after(clipboard_restore_delay, [this, call] { restore(call); });
    return std::nullopt;
}

void HbysPaster::restore(std::uint64_t call) {
    {
        std::lock_guard guard(lock_);
        if (call != last_call_) return;
    }
    const auto current = clipboard_.read_text();
    std::lock_guard guard(lock_);
    if (call != last_call_) return;  // a newer paste began while the clipboard was read
    restore_pending_ = false;
    if (!original_ || current != pasted_) return;
    clipboard_.set_text(*original_, Sensitivity::normal);
}

CommandHandler HbysPaster::command() {
    return [this](const Json& args, CommandReply reply) {
        const auto text = args.find("text");
        if (text == args.end() || !text->is_string()) {
            reply.reject("invalid args `text` for command `hbys_yapistir`: expected a string");
            return;
        }
        if (const auto error = paste(text->get<std::string>())) {
            reply.reject(*error);
            return;
        }
        reply.resolve(nullptr);
    };
}

}  // namespace kalemo

