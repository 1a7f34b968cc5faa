#include "core/typed_transfer.hpp"

#include <algorithm>
#include <utility>

#include "core/wipe.hpp"

namespace kalemo {

CommandError typing_stopped(std::size_t typed, std::size_t total) {
    return {"hbys-yazma-kesildi", "Odak başka bir pencereye geçtiği için yazma durduruldu: " + std::to_string(total) +
                                      " karakterden " + std::to_string(typed) +
                                      " tanesi yazıldı. Alandaki yarım metni denetleyin; dikteler aktarılmadı."};
}

CommandError typing_focus_moved() {
    return {"hbys-odak-degisti", "F8'den sonra odak başka bir pencereye geçti; hiçbir şey yazılmadı."};
}

namespace {

// One code point from `text` at `at`, moving `at` past it; U+FFFD for a broken sequence.
char32_t next_point(const std::string& text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    const std::size_t length = (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
    if (length == 0) return U'\ufffd';
    char32_t point = lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k, ++at) {
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xc0) != 0x80) return U'\ufffd';
        point = (point << 6) | (static_cast<unsigned char>(text[at]) & 0x3f);
    }
    if (point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return U'\ufffd';
    return point;
}

void wipe(std::u32string& text) {
    if (text.capacity()) kalemo::wipe(text.data(), text.capacity() * sizeof(char32_t));
    text.clear();
}

// Code points in UTF-8 `text`.
std::size_t points_in(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

void wipe(std::optional<FocusedField>& field) {
    if (field) kalemo::wipe(field->text);
    field.reset();
}

}  // namespace

std::u32string typed_characters(const std::string& utf8, bool single_line) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t point = next_point(utf8, at);
        if (point == U'\r') {
            if (at < utf8.size() && utf8[at] == '\n') ++at;
            point = U'\n';
        }
        if (point == U'\n' && single_line) point = U' ';
        if (point == U'\t') point = U' ';
        if ((point < 0x20 && point != U'\n') || point == 0x7f) continue;
        out.push_back(point);
    }
    return out;
}

TypedTransfer::TypedTransfer(KeyInjector& keys, Scheduler& scheduler, FieldReader* fields)
    : keys_(keys), scheduler_(scheduler), fields_(fields) {}

void TypedTransfer::type(const std::string& text, HbysPaster::Done done) {
    if (finished_) return done({paste_not_read()});
    if (auto refused = keys_.refusal()) return done({std::move(*refused)});
    // Where the keys would go now is where the physician pressed F8.
    const auto target = keys_.focused_program();
    if (!target) return done({paste_no_focus()});
    clear();
    const std::uint64_t id = ++call_;
    under_way_ = true;
    done_ = std::move(done);
    text_ = text;
    target_ = *target;
    before_ = fields_ ? fields_->focused_field(*target) : std::nullopt;
    typing_ = typed_characters(text, before_ && before_->editable && before_->single_line);
    typed_ = 0;
    shown_ = 0;
    paced_ = before_ && before_->editable;
    changed_at_ = scheduler_.time();
    // As for Ctrl+V: F8's own release goes out first.
    scheduler_.after(paste_keys_delay, [this, id] { chunk(id); });
}

void TypedTransfer::chunk(std::uint64_t id) {
    if (finished_ || id != call_ || !under_way_) return;
    // The physician may have clicked into another record: the next keys would go there.
    if (keys_.focused_program() != target_) {
        give_back_keys(id);
        return answer(id, {typed_ == 0 ? typing_focus_moved() : typing_stopped(typed_, typing_.size())});
    }
    const std::size_t count = std::min(typing_chunk, typing_.size() - typed_);
    if (typed_too_far_ahead(count)) {
        scheduler_.after(typing_ahead_pause, [this, id] { chunk(id); });
        return;
    }
    if (count) keys_.type_text(std::u32string_view(typing_).substr(typed_, count));
    typed_ += count;
    if (typed_ < typing_.size()) {
        scheduler_.after(typing_pause, [this, id] { chunk(id); });
        return;
    }
    if (!fields_) {
        // Nothing shows when the target has taken the keys: what was lent is kept a while for it.
        scheduler_.after(typing_settle_quiet, [this, id] { give_back_keys(id); });
        return answer(id, {.error = std::nullopt, .confirmed = false});
    }
    settle_from_ = quiet_from_ = scheduler_.time();
    bound_ = Millis{2000} + typing_settle_per_character * static_cast<long>(typing_.size() - std::min(shown_, typing_.size()));
    settle(id, Millis{10});
}

// Whether `count` more keys would put the typing too far ahead of what the field shows it has
// taken. Asked only once it may be; a field that has shown nothing more for a while is no longer
// waited for (its length limit is reached, or it does not answer).
bool TypedTransfer::typed_too_far_ahead(std::size_t count) {
    if (!paced_ || typed_ + count <= shown_ + typing_ahead) return false;
    auto field = fields_->focused_field(target_);
    const Millis now = scheduler_.time();  // after the look, which a busy target makes long
    note_taken(field, now);
    if (field) kalemo::wipe(field->text);
    if (typed_ + count <= shown_ + typing_ahead) return false;
    if (now - changed_at_ < typing_settle_quiet) return true;
    paced_ = false;
    return false;
}

// How many characters the field shows to have taken: what it has more than before the keys.
void TypedTransfer::note_taken(const std::optional<FocusedField>& field, Millis now) {
    if (!field || !field->editable) return;
    const std::size_t had = before_ && before_->editable ? points_in(before_->text) : 0;
    const std::size_t has = points_in(field->text);
    if (has > had && has - had > shown_) {
        shown_ = has - had;
        changed_at_ = now;
    }
}

// Looks at the target's field until it holds the note, or has stopped changing, or the bound has
// passed; on the steady clock, as a busy target's looks take long themselves.
void TypedTransfer::settle(std::uint64_t id, Millis pause) {
    if (finished_ || id != call_ || !under_way_) return;
    auto after = fields_->focused_field(target_);
    const Millis now = scheduler_.time();
    const Receipt receipt = judge_delivery(before_, after, text_);
    // A target that showed its field before the keys and answers nothing now is busy with them
    // (its accessibility calls time out): not quiet.
    const bool busy = !after && before_;
    // An editable field that has shown no key yet has not reached them: a busy target takes a
    // while before the first, and judging it then would type the note twice at the next F8. Once
    // it has shown some, its text going back (the physician clearing it) is a change like any.
    const bool not_yet = after && after->editable && shown_ == 0 && !field_changed(before_, after);
    if (field_changed(seen_, after) || busy || not_yet) quiet_from_ = now;
    note_taken(after, now);
    if (!busy) {
        wipe(seen_);
        seen_ = std::move(after);
    } else {
        wipe(after);
    }
    if (receipt.delivery != Delivery::confirmed && now - quiet_from_ < typing_settle_quiet && now - settle_from_ < bound_) {
        scheduler_.after(pause, [this, id, pause] { settle(id, std::min(pause * 2, Millis{200})); });
        return;
    }
    give_back_keys(id);
    switch (receipt.delivery) {
    case Delivery::confirmed: return answer(id, {.error = std::nullopt, .confirmed = true});
    case Delivery::unknown: return answer(id, {.error = std::nullopt, .confirmed = false});
    case Delivery::partial: return answer(id, {paste_partial(receipt.arrived, receipt.sent)});
    case Delivery::not_delivered: return answer(id, {paste_not_delivered()});
    }
}

void TypedTransfer::answer(std::uint64_t id, HbysPaster::Outcome outcome) {
    if (id != call_ || !under_way_) return;
    under_way_ = false;
    auto done = std::move(done_);
    done_ = nullptr;
    clear();
    done(std::move(outcome));
}

// Keys lent for this call go back, unless a newer typing uses them now.
void TypedTransfer::give_back_keys(std::uint64_t id) {
    if (id == call_) keys_.end_typing();
}

void TypedTransfer::clear() {
    wipe(text_);
    wipe(typing_);
    wipe(before_);
    wipe(seen_);
}

void TypedTransfer::finish() {
    if (finished_) return;
    finished_ = true;
    keys_.end_typing();
    if (!under_way_) return;
    under_way_ = false;
    auto done = std::move(done_);
    const CommandError stopped = typing_stopped(typed_, typing_.size());
    clear();
    if (done) done({stopped});
}

}  // namespace kalemo
