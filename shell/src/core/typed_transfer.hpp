#pragma once
// The typing route of `hbys_yapistir` ("yol": "yazma"), for where no clipboard reaches: a remote
// session whose clipboard redirection is off, or an HBYS in a terminal, where Ctrl+V is no paste.
// The note is typed into the program that had the keyboard focus at F8 as key events that carry
// its characters, line breaks as Enter (as spaces in a single-line field, whose Enter would submit
// it); the clipboard is never touched. It goes out in chunks on the scheduler, and before each the
// target must still have the focus: if it has moved, typing stops and the call fails saying how
// much was typed, so that the blocks stay new. Typed whole, the field is judged by the delivery
// receipt as a paste's is, once it holds the note or has stopped changing.
// Window thread only; one call at a time (the paster queues them).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/clipboard.hpp"
#include "core/delivery.hpp"
#include "core/hbys_paste.hpp"
#include "core/scheduler.hpp"

namespace kalemo {

// Characters per batch of key events, and the pause between batches, in which the physician's
// click elsewhere is seen before more keys follow it.
inline constexpr std::size_t typing_chunk = 64;
inline constexpr Millis typing_pause{10};
// Where the receipt can read the field, at most this many characters are typed ahead of what it
// shows: keys are queued far faster than a program takes them, and a target with seconds of keys
// before it answers its accessibility late or not at all, and takes keys typed after the focus moved.
inline constexpr std::size_t typing_ahead = 256;
inline constexpr Millis typing_ahead_pause{50};
// After the last key, the field is looked at until it holds the note, or until it has not changed
// for this long (a slow target still inserting keeps it changing). A field that stops taking keys
// for this long while typing is no longer waited for: the rest goes out unpaced.
inline constexpr Millis typing_settle_quiet{1000};
// However the field changes, the receipt is judged by 2 s after the last key plus this much per
// character not yet seen in the field then: a target that takes 50 keys a second is still seen
// taking them all, and a paced field is judged within a few seconds whatever the note's length.
inline constexpr Millis typing_settle_per_character{20};

// hbys-yazma-kesildi: the focus moved while typing, after `typed` of `total` characters.
CommandError typing_stopped(std::size_t typed, std::size_t total);
// hbys-odak-degisti: the focus moved before the first key.
CommandError typing_focus_moved();

// The note as it is typed: line breaks (CR LF, CR) as one U'\n' (a space where `single_line`), tabs
// as spaces (Tab would move to the next field), other control characters left out.
std::u32string typed_characters(const std::string& utf8, bool single_line);

class TypedTransfer {
public:
    // `fields` may be null: every transfer typed whole is "sent, not confirmed".
    TypedTransfer(KeyInjector& keys, Scheduler& scheduler, FieldReader* fields);

    void type(const std::string& text, HbysPaster::Done done);
    // At exit: a typing under way stops and its call fails; lent keys are given back.
    void finish();

private:
    void chunk(std::uint64_t id);
    bool typed_too_far_ahead(std::size_t count);
    void note_taken(const std::optional<FocusedField>& field, Millis now);
    void settle(std::uint64_t id, Millis pause);
    void answer(std::uint64_t id, HbysPaster::Outcome outcome);
    void give_back_keys(std::uint64_t id);
    void clear();

    KeyInjector& keys_;
    Scheduler& scheduler_;
    FieldReader* fields_;

    bool finished_ = false;
    std::uint64_t call_ = 0;  // the latest call; work for an earlier one is stale
    bool under_way_ = false;  // between its start and its answer
    HbysPaster::Done done_;
    std::string text_;        // the note as sent, for the receipt
    std::u32string typing_;   // what is typed
    std::size_t typed_ = 0;
    Program target_{};
    std::optional<FocusedField> before_;  // the target's field before the keys
    std::optional<FocusedField> seen_;    // at the latest look after them
    bool paced_ = false;       // typing waits for the field to show what was typed
    std::size_t shown_ = 0;    // characters the field has shown to have taken
    Millis changed_at_{};      // when the field last showed more of them (or the typing began)
    Millis settle_from_{};     // the last key
    Millis bound_{};           // the receipt's wait at most
    Millis quiet_from_{};      // since when the field has been quiet
};

}  // namespace kalemo
