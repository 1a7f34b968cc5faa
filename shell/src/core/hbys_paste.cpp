#include "core/hbys_paste.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <utility>

#include "core/typed_transfer.hpp"
#include "core/wipe.hpp"

namespace kalemo {

CommandError paste_not_read() {
    return {"hbys-okumadi",
            "Yapıştırma HBYS'ye ulaşmadı: odaktaki pencere metni 4 saniye içinde okumadı. HBYS'deki alanı tıklayıp "
            "F8'e yeniden basın."};
}

CommandError paste_no_focus() {
    return {"hbys-odak-yok", "F8'e basıldığında hiçbir pencere odakta değildi; hiçbir şey yapıştırılmadı."};
}

CommandError paste_focus_moved() {
    return {"hbys-odak-degisti", "F8'den sonra odak başka bir pencereye geçti; hiçbir şey yapıştırılmadı."};
}

CommandError paste_not_delivered() {
    return {"hbys-ulasmadi", "Odaktaki öğe bir metin alanı değil ya da metni değişmedi; not HBYS'ye ulaşmadı."};
}

CommandError paste_partial(std::size_t arrived, std::size_t sent) {
    return {"hbys-kismen", "Notun yalnızca bir kısmı HBYS alanına ulaştı: " + std::to_string(arrived) + " / " +
                               std::to_string(sent) + " karakter (boşluklar sayılmadan)."};
}

namespace {

bool holds(const std::optional<ClipboardText>& current, const TextDigest& digest) {
    return current && text_digest(current->text) == digest;
}

void wipe(std::optional<ClipboardText>& current) {
    if (current) kalemo::wipe(current->text);
    current.reset();
}

}  // namespace

HbysPaster::HbysPaster(Clipboard& clipboard, KeyInjector& keys, Scheduler& scheduler, FieldReader* fields)
    : clipboard_(clipboard), keys_(keys), scheduler_(scheduler), fields_(fields),
      typist_(std::make_unique<TypedTransfer>(keys, scheduler, fields)) {}

HbysPaster::~HbysPaster() = default;

void HbysPaster::paste(const std::string& text, Done done) { enqueue({text, std::move(done), TransferRoute::clipboard}); }

void HbysPaster::type(const std::string& text, Done done) { enqueue({text, std::move(done), TransferRoute::typing}); }

void HbysPaster::enqueue(Call call) {
    {
        std::unique_lock guard(lock_);
        if (finished_) {
            guard.unlock();
            wipe(call.text);
            call.done({paste_not_read()});
            return;
        }
        if (busy_) {
            waiting_.push_back(std::move(call));
            return;
        }
        busy_ = true;
    }
    start(std::move(call));
}

void HbysPaster::start(Call call) {
    if (call.route == TransferRoute::typing) {
        typist_->type(call.text, [this, done = std::move(call.done)](Outcome outcome) {
            done(std::move(outcome));
            next();
        });
        wipe(call.text);
        return;
    }
    auto refuse = [&](CommandError error) {
        wipe(call.text);
        call.done({std::move(error)});
        next();
    };
    if (auto refused = keys_.refusal()) return refuse(std::move(*refused));
    // Where the keys would go now is where the physician pressed F8.
    const auto target = keys_.focused_program();
    if (!target) return refuse(paste_no_focus());
    // The clipboard keeps the copy it was offered; this call's copies of the note go with it, as
    // does the clipboard's earlier text when that was an earlier note.
    // NOTE: reading a clipboard that another program owns may run the window thread's event loop
    // (GTK waits for the owner's answer), and with it a due restore or a read: no lock is held
    // while the clipboard is read.
    std::optional<ClipboardText> previous = clipboard_.read_text();
    std::optional<FocusedField> before = fields_ ? fields_->focused_field(*target) : std::nullopt;
    std::optional<CommandError> failure;
    std::uint64_t id = 0;
    {
        std::lock_guard guard(lock_);
        if (finished_) {
            failure = paste_not_read();
        } else {
            // The clipboard still holding the latest paste means the text to bring back is the one
            // saved before it (its restore may even have run since the read).
            std::optional<ClipboardText> original;
            if (last_call_ && holds(previous, pasted_)) {
                original = original_;
            } else if (copied_ && holds(previous, *copied_)) {
                original.emplace(ClipboardText{previous->text, Sensitivity::secret});
            } else if (previous && !pasted_texts_.contains(text_digest(previous->text))) {
                original.emplace(*previous);
            }
            const std::uint64_t placed = last_call_ + 1;
            // The gate takes no lock: a platform may ask it from the clipboard's own thread while
            // this one waits for that thread.
            auto keys_out = std::make_shared<std::atomic<bool>>(false);
            ReadGate admit = [keys_out, target = *target](const std::optional<Program>& reader) {
                // A reader that follows every change of the clipboard asks before the keys: never the paste.
                return keys_out->load() && reader == target;
            };
            if (const auto error = clipboard_.offer_text(call.text, std::move(admit), [this, placed] { read(placed); })) {
                failure = clipboard_failure(*error);
            } else {
                id = last_call_ = placed;
                pasted_ = text_digest(call.text);
                pasted_texts_.insert(pasted_);
                wipe(text_);
                text_ = call.text;
                target_ = *target;
                before_ = std::move(before);
                wipe(original_);
                original_ = std::move(original);
                restore_pending_ = true;
                answered_ = false;
                read_ = false;
                read_serial_ = 0;
                keys_out_ = std::move(keys_out);
                done_ = std::move(call.done);
            }
        }
    }
    if (before) wipe(before->text);
    wipe(previous);
    if (failure) return refuse(std::move(*failure));
    wipe(call.text);
    // The loop runs meanwhile: a reader that follows every change of the clipboard asks now, and
    // is refused.
    scheduler_.after(paste_keys_delay, [this, id] { send_keys(id); });
}

void HbysPaster::send_keys(std::uint64_t id) {
    static constexpr std::array<KeyStroke, 4> ctrl_v{{
        {InjectedKey::control, false},
        {InjectedKey::v, false},
        {InjectedKey::v, true},
        {InjectedKey::control, true},
    }};
    // The physician may have moved on (a pop-up of the HBYS, a click into another record): the keys
    // would paste there.
    const auto focused = keys_.focused_program();
    {
        std::lock_guard guard(lock_);
        if (finished_ || id != last_call_ || answered_) return;
        // Reads from now on are the paste's.
        if (focused == target_) keys_out_->store(true);
    }
    if (focused != target_) return fail_now(id, paste_focus_moved());
    keys_.send(ctrl_v);
    scheduler_.after(paste_read_timeout, [this, id] { read_missed(id); });
}

void HbysPaster::read(std::uint64_t id) {
    bool first = false;
    {
        std::lock_guard guard(lock_);
        if (finished_ || id != last_call_ || !restore_pending_) return;
        const std::uint64_t serial = ++read_serial_;
        scheduler_.after(clipboard_restore_delay, [this, id, serial] { restore_due(id, serial); });
        if (read_) return;
        read_ = true;
        first = true;
        scheduler_.after(clipboard_restore_limit, [this, id] { restore_due(id, 0); });
    }
    if (!first) return;
    if (!fields_) return answer(id, {.error = std::nullopt, .confirmed = false});
    settle(id, Millis{10}, Millis{0});
}

// Looks at the target's field until it has changed or the limit has passed, then judges it.
void HbysPaster::settle(std::uint64_t id, Millis pause, Millis waited) {
    Program target;
    std::optional<FocusedField> before;
    std::string text;
    {
        std::lock_guard guard(lock_);
            if (finished_ || id != last_call_ || answered_) return;
        target = target_;
        before = before_;
        text = text_;
    }
    auto after = fields_->focused_field(target);
    const Receipt receipt = judge_delivery(before, after, text);
    // Unchanged yet, or not shown yet (a browser fills a woken tree in over a few frames): look again.
    // Without the field as it was before the keys (a tree that look only woke, or showed another
    // element while it settled), only the paste itself shows that the field has taken it.
    const bool comparable = before && before->editable;
    const bool unchanged = comparable ? !field_changed(before, after) : receipt.delivery != Delivery::confirmed;
    const bool waiting = !after || (after->editable && unchanged);
    if (waiting && waited < delivery_settle_limit) {
        if (before) wipe(before->text);
        if (after) wipe(after->text);
        wipe(text);
        scheduler_.after(pause, [this, id, pause, waited] { settle(id, std::min(pause * 2, Millis{200}), waited + pause); });
        return;
    }
    if (before) wipe(before->text);
    if (after) wipe(after->text);
    wipe(text);
    switch (receipt.delivery) {
    case Delivery::confirmed: return answer(id, {.error = std::nullopt, .confirmed = true});
    case Delivery::unknown: return answer(id, {.error = std::nullopt, .confirmed = false});
    case Delivery::partial: return answer(id, {paste_partial(receipt.arrived, receipt.sent)});
    case Delivery::not_delivered: return answer(id, {paste_not_delivered()});
    }
}

void HbysPaster::answer(std::uint64_t id, Outcome outcome) {
    Done done;
    {
        std::lock_guard guard(lock_);
        if (finished_ || id != last_call_ || answered_) return;
        answered_ = true;
        done = std::move(done_);
        wipe(text_);
    }
    done(std::move(outcome));
    next();
}

void HbysPaster::next() {
    Call call;
    {
        std::lock_guard guard(lock_);
        // While calls remain, busy_ stays true across the handover, so a new paste cannot overtake
        // the queue.
        if (waiting_.empty() || finished_) {
            busy_ = false;
            return;
        }
        call = std::move(waiting_.front());
        waiting_.pop_front();
    }
    start(std::move(call));
}

void HbysPaster::read_missed(std::uint64_t id) {
    {
        std::lock_guard guard(lock_);
        if (finished_ || id != last_call_ || answered_ || read_) return;
    }
    fail_now(id, paste_not_read());
}

// Nothing reached the target: the clipboard comes back at once and the call fails.
void HbysPaster::fail_now(std::uint64_t id, CommandError error) {
    put_back(id);
    answer(id, {std::move(error)});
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
    std::lock_guard guard(lock_);
    if (finished_ || id != last_call_ || !restore_pending_) {  // a newer paste began meanwhile
        wipe(current);
        return;
    }
    restore_pending_ = false;
    if (holds(current, pasted_)) {
        if (original_) clipboard_.set_text(original_->text, original_->sensitivity);
        else clipboard_.withdraw();
    }
    wipe(current);
}

std::optional<CommandError> HbysPaster::copy(const std::string& text) {
    std::lock_guard guard(lock_);
    // The note goes to whichever program has the focus when it asks: the physician's own paste.
    const auto error = clipboard_.offer_text(
        text,
        [this](const std::optional<Program>& reader) { return reader && reader == keys_.focused_program(); },
        nullptr);
    if (error) return clipboard_failure(*error);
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
        if (!answered_) done = std::move(done_);
        waiting = std::move(waiting_);
    }
    auto current = clipboard_.read_text();
    {
        std::lock_guard guard(lock_);
        const bool holds_paste = last_call_ && restore_pending_ && holds(current, pasted_);
        std::optional<ClipboardText> left = holds_paste ? original_ : current;
        const bool ours = left && (pasted_texts_.contains(text_digest(left->text)) || (copied_ && holds(left, *copied_)));
        if (ours) {
            clipboard_.withdraw();
        } else if (holds_paste && left) {
            clipboard_.set_text(left->text, left->sensitivity);
        } else if (holds_paste) {
            clipboard_.withdraw();
        }
        wipe(left);
        wipe(text_);
        wipe(original_);
    }
    wipe(current);
    if (done) done({paste_not_read()});
    for (Call& call : waiting) {
        call.done({paste_not_read()});
        wipe(call.text);
    }
    typist_->finish();
}

CommandHandler HbysPaster::command() {
    return [this](const Json& args, CommandReply reply) {
        Done done = [reply](Outcome outcome) {
            if (outcome.error) reply.reject(std::move(*outcome.error));
            else reply.resolve(Json{{"teslim", outcome.confirmed ? delivery_confirmed : delivery_unconfirmed}});
        };
        const std::string& text = args.at("text").get_ref<const std::string&>();
        if (args.value("yol", "pano") == "yazma") type(text, std::move(done));
        else paste(text, std::move(done));
    };
}

CommandHandler HbysPaster::copy_command() {
    return [this](const Json& args, CommandReply reply) {
        if (auto error = copy(args.at("text").get_ref<const std::string&>())) reply.reject(std::move(*error));
        else reply.resolve(nullptr);
    };
}

}  // namespace kalemo
