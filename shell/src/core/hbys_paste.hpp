#pragma once
// `hbys_yapistir`: the text onto the clipboard, 40 ms, Ctrl+V into the focused window. The command
// answers once the focused program has read the text, and the clipboard comes back 700 ms after
// its last read (2 s after its first at the latest); a program that reads nothing within 4 s fails
// the call, and the clipboard comes back at once.
// Calls never share the clipboard: a call made while an earlier one waits for its read starts once
// that one is read or has failed, so each target reads its own text. What comes back is the text
// from before the first of them; a text that the shell pasted itself is never brought back, and
// where there was no other text the clipboard is emptied. A restore happens only while the
// clipboard still holds the pasted text, so something copied in between stays.
// `panoya_kopyala` ("Kopyala") places the note with the same marks; it is emptied at exit if it is
// still there. At exit every pending restore happens at once.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/clipboard.hpp"
#include "core/scheduler.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

inline constexpr Millis paste_keys_delay{40};
inline constexpr Millis clipboard_restore_delay{700};
// A target reads a paste within milliseconds; a busy HBYS or a remote desktop's clipboard within a
// second or two. Longer, the physician would wait for an answer that does not come.
inline constexpr Millis paste_read_timeout{4000};
// A program that keeps reading (several formats, a retry) does not hold patient text any longer.
inline constexpr Millis clipboard_restore_limit{2000};

// The rejection when the focused program never read the pasted text, and its code.
extern const char* const paste_not_read_text;
CommandError paste_not_read();

class HbysPaster {
public:
    // Called once per call: nothing once the target has read the text, or the rejection.
    using Done = std::function<void(std::optional<CommandError> error)>;

    HbysPaster(Clipboard& clipboard, KeyInjector& keys, Scheduler& scheduler);

    void paste(const std::string& text, Done done);
    // Places the note for the physician's own paste; the rejection text on failure.
    std::optional<CommandError> copy(const std::string& text);
    // At exit: every pending restore or emptying now; calls still waiting fail.
    void finish();

    // The command handlers: `text` must be a string.
    CommandHandler command();
    CommandHandler copy_command();

private:
    struct Call {
        std::string text;
        Done done;
    };

    void start(Call call);
    void next();
    void read(std::uint64_t id, ClipboardReader reader);
    Done answer_read();  // under the lock; the answer of the latest call, once
    void read_missed(std::uint64_t id);
    void restore_due(std::uint64_t id, std::uint64_t read_serial);
    void put_back(std::uint64_t id);

    Clipboard& clipboard_;
    KeyInjector& keys_;
    Scheduler& scheduler_;

    std::mutex lock_;
    bool finished_ = false;
    bool busy_ = false;  // a call is between its start and its read or failure
    std::deque<Call> waiting_;
    std::set<TextDigest> pasted_texts_;  // every text the shell pasted, never brought back
    std::optional<TextDigest> copied_;   // the note of the last "Kopyala"

    // The latest call whose text was placed.
    std::uint64_t last_call_ = 0;
    TextDigest pasted_{};
    std::optional<std::string> original_;  // what its restore brings back (kept for a following call)
    Sensitivity original_sensitivity_ = Sensitivity::normal;
    bool restore_pending_ = false;
    bool keys_sent_ = false;
    bool answered_ = false;
    std::uint64_t read_serial_ = 0;
    Done done_;
};

}  // namespace kalemo
