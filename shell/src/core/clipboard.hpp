#pragma once
// What a platform must do for the paste: read and set the clipboard's text, tell who reads the
// shell's own text, and inject keystrokes into whatever window has the keyboard focus.
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/scheduler.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

enum class ClipboardError {
    busy,          // another program keeps the clipboard open
    place_failed,  // the text could not be handed to the clipboard
};

// Patient text is offered with the mark that tells history-keeping clipboard managers to skip it.
enum class Sensitivity { normal, secret };

// Who read the shell's offered text: the program that has the keyboard focus, another program (a
// clipboard manager, a history), or a reader the platform cannot tell apart.
enum class ClipboardReader { focused, other, unknown };
using ReadHandler = std::function<void(ClipboardReader)>;

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text, or nothing when it holds no text or cannot be read.
    virtual std::optional<std::string> read_text() = 0;
    // Places exactly `text` (line feeds kept) as the clipboard's only text.
    virtual std::optional<ClipboardError> set_text(const std::string& text, Sensitivity sensitivity) = 0;
    // Places `text` as patient text (Sensitivity::secret) and reports reads of it to `on_read`, each
    // later and on its own (never inside a call of this interface), until the clipboard holds
    // something else. A platform that hands the text out once may report only the first read.
    virtual std::optional<ClipboardError> offer_text(const std::string& text, ReadHandler on_read) = 0;
    // Empties the clipboard if it still holds the text the shell placed last; otherwise nothing.
    virtual void withdraw() = 0;
};

// A digest of a text, so that the shell can recognise its own texts without keeping them. Keyed
// with a secret drawn at start, so that a digest found in memory confirms no guessed text.
using TextDigest = std::array<unsigned char, 32>;
TextDigest text_digest(const std::string& text);

// The text a command rejects with for a clipboard failure.
std::string clipboard_error_text(ClipboardError error);
// The same failure as a command gives it to the page: the text above under a stable code.
CommandError clipboard_failure(ClipboardError error);

// Opening a clipboard that another program holds is retried: 6 attempts, 5 ms apart.
bool open_with_retries(const std::function<bool()>& try_open, Scheduler& scheduler);

enum class InjectedKey { control, v };

struct KeyStroke {
    InjectedKey key;
    bool up;
};

class KeyInjector {
public:
    virtual ~KeyInjector() = default;
    // Sends the strokes in order as one batch; whether they arrive is not checked.
    virtual void send(std::span<const KeyStroke> strokes) = 0;
    // Why keys sent now would be dropped without a trace (for the physician, in Turkish), or
    // nothing when they can be sent. Asked before the clipboard is touched.
    virtual std::optional<std::string> refusal() { return std::nullopt; }
};

}  // namespace kalemo
