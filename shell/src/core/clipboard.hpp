#pragma once
// What a platform must do for the paste: read and set the clipboard's text, tell who reads the
// shell's own text, and inject keystrokes into whatever window has the keyboard focus.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/scheduler.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

enum class ClipboardError {
    busy,          // another program keeps the clipboard open
    place_failed,  // the text could not be handed to the clipboard
};

// Patient text is offered with the mark that tells history-keeping clipboard managers to skip it.
enum class Sensitivity { normal, secret };

// A program on the desktop, as the platform tells programs apart: by its process where the system
// names the process behind a window or a clipboard request (so that a program reading through a
// second connection of its own is still itself), else by the platform's handle of the connection.
struct Program {
    enum class By { process, connection };
    By by = By::process;
    std::uint64_t id = 0;
    friend bool operator==(const Program&, const Program&) = default;
};

// Asked at each request for the offered text, before it is answered: whether `reader` (nothing
// when the platform cannot name it) is given the text. A refused reader gets nothing, as if the
// clipboard held no text.
using ReadGate = std::function<bool(const std::optional<Program>& reader)>;
// A read the gate let through, reported later and on its own (never inside a call of this
// interface), until the clipboard holds something else.
using ReadHandler = std::function<void()>;

// The clipboard's text and whether it was offered as a secret (a password manager's, our note).
struct ClipboardText {
    std::string text;
    Sensitivity sensitivity = Sensitivity::normal;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text, or nothing when it holds no text or cannot be read.
    virtual std::optional<ClipboardText> read_text() = 0;
    // Places exactly `text` (line feeds kept) as the clipboard's only text, for any reader.
    virtual std::optional<ClipboardError> set_text(const std::string& text, Sensitivity sensitivity) = 0;
    // Places `text` as patient text (Sensitivity::secret), given only to the readers `admit` lets
    // through, each of whose reads goes to `on_read` (when given).
    virtual std::optional<ClipboardError> offer_text(const std::string& text, ReadGate admit, ReadHandler on_read) = 0;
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
    // Sends the strokes in order as one batch; whether they arrive is not checked. Modifier keys the
    // physician still holds (Shift, Alt, AltGr, the logo key) are released first, so that the hand
    // on the keyboard does not change what the strokes do.
    virtual void send(std::span<const KeyStroke> strokes) = 0;
    // Types `text` (code points, U'\n' as Enter) as key events that carry the characters
    // themselves, so that neither the keyboard's layout nor Caps Lock changes them; held modifiers
    // are released first, as for send(). A platform may lend keys for characters its keyboard has
    // none for; they stay lent until end_typing(), so that a target still reading the keys finds them.
    virtual void type_text(std::u32string_view text) = 0;
    virtual void end_typing() = 0;
    // The program that has the keyboard focus now, where keys sent now would go; nothing when no
    // window has it.
    virtual std::optional<Program> focused_program() = 0;
    // Why keys sent now would be dropped without a trace (for the physician, in Turkish), or
    // nothing when they can be sent. Asked before the clipboard is touched.
    virtual std::optional<std::string> refusal() { return std::nullopt; }
};

}  // namespace kalemo
