#pragma once
// Ctrl+V injected with SendInput, each key with its scan code as well (remote desktop and Citrix
// clients forward scan codes, not virtual keys), after releasing the modifiers the physician still
// holds. Windows drops injected keys silently when the foreground window belongs to a process of
// higher integrity level (an HBYS run as administrator), so the paste asks first whether the keys
// would arrive.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/clipboard.hpp"

namespace kalemo::win32 {

class SendInputKeys final : public KeyInjector {
public:
    void send(std::span<const KeyStroke> strokes) override;
    // Each character as a KEYEVENTF_UNICODE key (VK_PACKET), a line break as Enter; nothing is lent.
    void type_text(std::u32string_view text) override;
    void end_typing() override {}
    std::optional<Program> focused_program() override;
    std::optional<std::string> refusal() override;
};

// The input records for `strokes`, after key-up records for each of `held` (virtual keys down now).
std::vector<INPUT> key_inputs(std::span<const KeyStroke> strokes, std::span<const WORD> held);

// The input records that type `text` after releasing `held`: each UTF-16 unit (two for a character
// beyond the BMP) down and up as KEYEVENTF_UNICODE, U'\n' as VK_RETURN with its scan code.
std::vector<INPUT> text_inputs(std::u32string_view text, std::span<const WORD> held);

// The process of a window; nothing for no window.
std::optional<Program> program_of(HWND window);

// The integrity level (a mandatory-label RID) of a process's token; nothing when it cannot be read.
std::optional<DWORD> integrity_level(HANDLE process);

// What the foreground process looks like from here.
struct ForegroundLevel {
    enum Kind { known, access_denied, unknown } kind;
    DWORD level = 0;
};

// The rule: keys are refused for a foreground process of higher level than ours, or one that does
// not even let us read its level (only protected and elevated processes refuse that). Unknown
// stays allowed: a wrong refusal would block every paste.
std::optional<std::string> injection_refusal(std::optional<DWORD> own_level, ForegroundLevel target);

extern const char* const elevated_target_text;

}  // namespace kalemo::win32
