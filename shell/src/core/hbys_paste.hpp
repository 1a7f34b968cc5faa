#pragma once
// `hbys_yapistir`: the text onto the clipboard, 40 ms, Ctrl+V into the program that had the keyboard
// focus when F8 was pressed. Only that program is given the text (a clipboard manager or history
// asking for it gets nothing), and only once the keys have gone out; if another program has the
// focus by then, nothing is sent. The command answers once the target has read the text and, where
// its accessibility shows the focused field, the field holds it; the clipboard comes back 700 ms
// after the target's last read (2 s after its first at the latest) with the marks it had. A target
// that reads nothing within 4 s fails the call, and the clipboard comes back at once.
// Calls never share the clipboard: a call made while an earlier one is under way starts once that
// one has been answered, so each target reads its own text. What comes back is the text from
// before the first of them; a text that the shell pasted itself is never brought back, and where
// there was no other text the clipboard is emptied. A restore happens only while the clipboard
// still holds the pasted text, so something copied in between stays.
// `panoya_kopyala` ("Kopyala") places the note for the program that has the focus when it reads;
// it is emptied at exit if it is still there. At exit every pending restore happens at once.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/clipboard.hpp"
#include "core/delivery.hpp"
#include "core/scheduler.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

class TypedTransfer;

// How `hbys_yapistir` brings the note: pasted from the clipboard, or typed as keys ("yol": "yazma").
enum class TransferRoute { clipboard, typing };

inline constexpr Millis paste_keys_delay{40};
inline constexpr Millis clipboard_restore_delay{700};
// A target reads a paste within milliseconds; a busy HBYS or a remote desktop's clipboard within a
// second or two. Longer, the physician would wait for an answer that does not come.
inline constexpr Millis paste_read_timeout{4000};
// A program that keeps reading (several formats, a retry) does not hold patient text any longer.
inline constexpr Millis clipboard_restore_limit{2000};
// After the target's read, its field is looked at again at growing pauses from 10 ms until it has
// changed, up to this long: programs insert what they read within a few frames.
inline constexpr Millis delivery_settle_limit{1000};

// The rejections of a transfer, each under its code.
CommandError paste_not_read();        // hbys-okumadi: the target never read the text
CommandError paste_no_focus();        // hbys-odak-yok: no window had the focus at F8
CommandError paste_focus_moved();     // hbys-odak-degisti: the focus moved before the keys
CommandError paste_not_delivered();   // hbys-ulasmadi: the field did not take the text
CommandError paste_partial(std::size_t arrived, std::size_t sent);  // hbys-kismen

// What a transfer that went through tells the page: whether the field was seen holding the text.
inline constexpr const char* delivery_confirmed = "dogrulandi";
inline constexpr const char* delivery_unconfirmed = "dogrulanamadi";

class HbysPaster {
public:
    // Called once per call: the rejection, or nothing and whether the delivery was confirmed.
    struct Outcome {
        std::optional<CommandError> error;
        bool confirmed = false;
    };
    using Done = std::function<void(Outcome)>;

    // `fields` may be null: no receipt, every transfer that was read is "sent, not confirmed".
    HbysPaster(Clipboard& clipboard, KeyInjector& keys, Scheduler& scheduler, FieldReader* fields = nullptr);
    ~HbysPaster();

    void paste(const std::string& text, Done done);
    // The typing route; queued with the pastes, so that no Ctrl+V falls between its keys.
    void type(const std::string& text, Done done);
    // Places the note for the physician's own paste; the rejection text on failure.
    std::optional<CommandError> copy(const std::string& text);
    // At exit: every pending restore or emptying now; calls still waiting fail.
    void finish();

    // The command handlers, for the `text` (and `yol`) the access table has checked.
    CommandHandler command();
    CommandHandler copy_command();

private:
    struct Call {
        std::string text;
        Done done;
        TransferRoute route = TransferRoute::clipboard;
    };

    void enqueue(Call call);
    void start(Call call);
    void send_keys(std::uint64_t id);
    void next();
    void read(std::uint64_t id);
    void settle(std::uint64_t id, Millis pause, Millis waited);
    void answer(std::uint64_t id, Outcome outcome);
    void read_missed(std::uint64_t id);
    void restore_due(std::uint64_t id, std::uint64_t read_serial);
    void put_back(std::uint64_t id);
    void fail_now(std::uint64_t id, CommandError error);

    Clipboard& clipboard_;
    KeyInjector& keys_;
    Scheduler& scheduler_;
    FieldReader* fields_;
    std::unique_ptr<TypedTransfer> typist_;

    std::mutex lock_;
    bool finished_ = false;
    bool busy_ = false;  // a call is between its start and its answer
    std::deque<Call> waiting_;
    std::set<TextDigest> pasted_texts_;  // every text the shell pasted, never brought back
    std::optional<TextDigest> copied_;   // the note of the last "Kopyala"

    // The latest call whose text was placed.
    std::uint64_t last_call_ = 0;
    TextDigest pasted_{};
    std::string text_;                     // its text, for the receipt; wiped once answered
    Program target_{};
    std::optional<FocusedField> before_;   // the target's field before the keys
    std::optional<ClipboardText> original_;  // what its restore brings back (kept for a following call)
    bool restore_pending_ = false;
    std::shared_ptr<std::atomic<bool>> keys_out_;  // whether its keys have gone out, for its read gate
    bool read_ = false;
    bool answered_ = false;
    std::uint64_t read_serial_ = 0;
    Done done_;
};

}  // namespace kalemo
