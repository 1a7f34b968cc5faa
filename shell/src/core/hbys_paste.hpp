#pragma once
// `hbys_yapistir`: the text onto the clipboard, 40 ms, Ctrl+V into the focused window, and the
// physician's own clipboard text back 700 ms later. Overlapping calls each paste their own text;
// the restore of an earlier call never lands over a later paste, and what finally comes back is
// the text from before the first of them. A restore happens only while the clipboard still holds
// the pasted text, so something the physician copied in between stays.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/clipboard.hpp"
#include "core/scheduler.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

inline constexpr Millis paste_keys_delay{40};
inline constexpr Millis clipboard_restore_delay{700};

class HbysPaster {
public:
    HbysPaster(Clipboard& clipboard, KeyInjector& keys, Scheduler& scheduler);

    // Returns nothing once the keystrokes are sent, or the rejection text.
    std::optional<std::string> paste(const std::string& text);

    // The command handler: `text` must be a string.
    CommandHandler command();

private:
    void restore(std::uint64_t call);

    Clipboard& clipboard_;
    KeyInjector& keys_;
    Scheduler& scheduler_;
    std::mutex lock_;
    std::uint64_t last_call_ = 0;
    bool restore_pending_ = false;
    std::string pasted_;
    std::optional<std::string> original_;
};

}  // namespace kalemo
