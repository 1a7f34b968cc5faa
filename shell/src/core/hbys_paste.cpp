#include "core/hbys_paste.hpp"

#include <array>
#include <utility>

#include "core/wipe.hpp"

namespace kalemo {

const char* const paste_not_read_text =
    "Yapıştırma HBYS'ye ulaşmadı: odaktaki pencere metni 4 saniye içinde okumadı. HBYS'deki alanı tıklayıp "
    "F8'e yeniden basın.";

CommandError paste_not_read() { return {"hbys-okumadi", paste_not_read_text}; }

namespace {

bool holds(const std::optional<std::string>& text, const TextDigest& digest) {
    return text && text_digest(*text) == digest;
}

}  // namespace

HbysPaster::HbysPaster(Clipboard& clipboard, KeyInjector& keys, Scheduler& scheduler)
    : clipboard_(clipboard), keys_(keys), scheduler_(scheduler) {}

void HbysPaster::paste(const std::string& text, Done done) {
    {
        std::unique_lock guard(lock_);
        if (finished_) {
            guard.unlock();
            done(paste_not_read());
            return;
        }
        if (busy_) {
            waiting_.push_back({text, std::move(done)});
            return;
        }
        busy_ = true;
    }
    start({text, std::move(done)});
}

void HbysPaster::start(Call call) {
    // The clipboard keeps the copy it was offered; this call's copies of the note go with it, as
    // does the clipboard's earlier text when that was an earlier note.
    std::optional<std::string> previous;
    const WipeOnExit wipe_texts(call.text, previous);
    if (auto refused = keys_.refusal()) {
        call.done(std::move(refused));
        next();
        return;
    }
    // NOTE: reading a clipboard that another program owns may run the window thread's event loop
    // (GTK waits for the owner's answer), and with it a due restore or a read: no lock is held
    // while the clipboard is read.
    previous = clipboard_.read_text();
    std::optional<CommandError> failure;
    std::uint64_t id = 0;
    {
        std::lock_guard guard(lock_);
        if (finished_) {
            failure = paste_not_read();
        } else {
            // The clipboard still holding the latest paste means the text to bring back is the one
            // saved before it (its restore may even have run since the read).
            std::optional<std::string> original;
            Sensitivity sensitivity = Sensitivity::normal;
            if (last_call_ && holds(previous, pasted_)) {
                original = original_;
                sensitivity = original_sensitivity_;
            } else if (copied_ && holds(previous, *copied_)) {
                original = previous;
                sensitivity = Sensitivity::secret;
            } else if (previous && !pasted_texts_.contains(text_digest(*previous))) {
                original = previous;
            }
            const std::uint64_t placed = last_call_ + 1;
            if (const auto error = clipboard_.offer_text(call.text,
                    [this, placed](ClipboardReader reader) { read(placed, reader); })) {
                failure = clipboard_failure(*error);
            } else {
                id = last_call_ = placed;
                pasted_ = text_digest(call.text);
                pasted_texts_.insert(pasted_);
                original_ = std::move(original);
                original_sensitivity_ = sensitivity;
                restore_pending_ = true;
                answered_ = false;
                read_serial_ = 0;
                keys_sent_ = false;
                done_ = std::move(call.done);
            }
        }
    }
    if (failure) {
        call.done(std::move(failure));
        next();
        return;
    }
    scheduler_.sleep(paste_keys_delay);
    static constexpr std::array<KeyStroke, 4> ctrl_v{{
        {InjectedKey::control, false},
        {InjectedKey::v, false},
        {InjectedKey::v, true},
        {InjectedKey::control, true},
    }};
    keys_.send(ctrl_v);
    Done done;
    {
        std::lock_guard guard(lock_);
        keys_sent_ = true;
        // A program that read before the keys (one that follows every clipboard change) has the text.
        if (id == last_call_ && read_serial_ > 0) done = answer_read();
    }
    if (done) {
        done(std::nullopt);
        next();
        return;
    }
    scheduler_.after(paste_read_timeout, [this, id] { read_missed(id); });
}

HbysPaster::Done HbysPaster::answer_read() {
    if (answered_) return nullptr;
    answered_ = true;
    scheduler_.after(clipboard_restore_limit, [this, id = last_call_] { restore_due(id, 0); });
    return std::move(done_);
}

void HbysPaster::next() {
    Call call;
    {
        std::lock_guard guard(lock_);
        if (waiting_.empty() || finished_) {
            busy_ = false;
            return;
        }
        call = std::move(waiting_.front());
        waiting_.pop_front();
    }
    start(std::move(call));
}

void HbysPaster::read(std::uint64_t id, ClipboardReader reader) {
    // A clipboard manager reading along is not the HBYS; a reader that cannot be told apart counts,
    // as refusing it would fail every paste on that system.
    if (reader == ClipboardReader::other) return;
    Done done;
    {
        std::lock_guard guard(lock_);
        if (finished_ || id != last_call_ || !restore_pending_) return;
        const std::uint64_t serial = ++read_serial_;
        scheduler_.after(clipboard_restore_delay, [this, id, serial] { restore_due(id, serial); });
        if (!keys_sent_) return;
        done = answer_read();
    }
    if (!done) return;
    done(std::nullopt);
    next();
}

void HbysPaster::read_missed(std::uint64_t id) {
    Done done;
    {
        std::lock_guard guard(lock_);
        if (finished_ || id != last_call_ || answered_) return;
        answered_ = true;
        done = std::move(done_);
    }
    put_back(id);
    done(paste_not_read());
    next();
}

// `read_serial` 0 is the upper bound, due whatever the reads.
void HbysPaster::restore_due(std::uint64_t id, std::uint64_t read_serial) {
    {
        std::lock_guard guard(lock_);
        if (finished_ || id != last_call_ || !restore_pending_) return;
        if (read_serial != 0 && read_serial != read_serial_) return;
    }
    put_back(id);
}

void HbysPaster::put_back(std::uint64_t id) {
    auto current = clipboard_.read_text();
    const WipeOnExit wipe_current(current);
    std::lock_guard guard(lock_);
    if (finished_ || id != last_call_ || !restore_pending_) return;  // a newer paste began meanwhile
    restore_pending_ = false;
    if (!holds(current, pasted_)) return;
    if (original_) {
        clipboard_.set_text(*original_, original_sensitivity_);
    } else {
        clipboard_.withdraw();
    }
}

std::optional<CommandError> HbysPaster::copy(const std::string& text) {
    std::lock_guard guard(lock_);
    if (const auto error = clipboard_.set_text(text, Sensitivity::secret)) return clipboard_failure(*error);
    copied_ = text_digest(text);
    return std::nullopt;
}

void HbysPaster::finish() {
    Done done;
    std::deque<Call> waiting;
    {
        std::lock_guard guard(lock_);
        if (finished_) return;
        finished_ = true;
        done = std::move(done_);
        waiting = std::move(waiting_);
    }
    auto current = clipboard_.read_text();
    const WipeOnExit wipe_current(current);
    {
        std::lock_guard guard(lock_);
        const bool holds_paste = last_call_ && restore_pending_ && holds(current, pasted_);
        auto left = holds_paste ? original_ : current;
        const WipeOnExit wipe_left(left);
        const bool ours = left && (pasted_texts_.contains(text_digest(*left)) || (copied_ && holds(left, *copied_)));
        if (ours) {
            clipboard_.withdraw();
        } else if (holds_paste && left) {
            clipboard_.set_text(*left, Sensitivity::normal);
        } else if (holds_paste) {
            clipboard_.withdraw();
        }
    }
    if (done) done(paste_not_read());
    for (Call& call : waiting) {
        call.done(paste_not_read());
        wipe(call.text);
    }
}

namespace {

// A command whose one argument is the string `text`; anything else is refused with the command's name.
template <typename Run>
CommandHandler with_text(const char* name, Run run) {
    return [name, run](const Json& args, CommandReply reply) {
        const auto text = args.find("text");
        if (text == args.end() || !text->is_string()) {
            reply.reject(std::string("invalid args `text` for command `") + name + "`: expected a string");
            return;
        }
        run(text->get_ref<const std::string&>(), std::move(reply));
    };
}

}  // namespace

CommandHandler HbysPaster::command() {
    return with_text("hbys_yapistir", [this](const std::string& text, CommandReply reply) {
        paste(text, [reply](std::optional<CommandError> error) {
            if (error) reply.reject(std::move(*error));
            else reply.resolve(nullptr);
        });
    });
}

CommandHandler HbysPaster::copy_command() {
    return with_text("panoya_kopyala", [this](const std::string& text, CommandReply reply) {
        if (auto error = copy(text)) reply.reject(std::move(*error));
        else reply.resolve(nullptr);
    });
}

}  // namespace kalemo
