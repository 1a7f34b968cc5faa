#include "os/windows/win32_keys.hpp"

#include <vector>

namespace kalemo::win32 {

const char* const elevated_target_text =
    "HBYS penceresi yönetici olarak çalışıyor; Windows, Kalemo'nun bu pencereye tuş göndermesine izin "
    "vermiyor. Kalemo'yu da yönetici olarak başlatın ya da notu \"Kopyala\" ile kopyalayıp kendiniz "
    "yapıştırın.";

namespace {

INPUT key_input(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // The right-hand keys and the logo keys are extended keys: their scan code alone is ambiguous.
    if (key == VK_RCONTROL || key == VK_RMENU || key == VK_LWIN || key == VK_RWIN) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    return input;
}

}  // namespace

std::vector<INPUT> key_inputs(std::span<const KeyStroke> strokes, std::span<const WORD> held) {
    std::vector<INPUT> inputs;
    for (const WORD key : held) inputs.push_back(key_input(key, true));
    for (const KeyStroke& stroke : strokes)
        inputs.push_back(key_input(stroke.key == InjectedKey::control ? VK_CONTROL : 'V', stroke.up));
    return inputs;
}

std::vector<INPUT> text_inputs(std::u32string_view text, std::span<const WORD> held) {
    std::vector<INPUT> inputs;
    inputs.reserve(held.size() + text.size() * 2);
    for (const WORD key : held) inputs.push_back(key_input(key, true));
    auto unit = [&](wchar_t code) {
        for (const bool up : {false, true}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = static_cast<WORD>(code);
            input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
            inputs.push_back(input);
        }
    };
    for (const char32_t point : text) {
        if (point == U'\n') {
            inputs.push_back(key_input(VK_RETURN, false));
            inputs.push_back(key_input(VK_RETURN, true));
        } else if (point > 0xffff) {
            unit(static_cast<wchar_t>(0xd800 + ((point - 0x10000) >> 10)));
            unit(static_cast<wchar_t>(0xdc00 + ((point - 0x10000) & 0x3ff)));
        } else {
            unit(static_cast<wchar_t>(point));
        }
    }
    return inputs;
}

namespace {

std::vector<WORD> held_modifiers() {
    static constexpr WORD modifiers[] = {VK_LSHIFT, VK_RSHIFT, VK_LMENU, VK_RMENU, VK_LWIN, VK_RWIN,
                                         VK_LCONTROL, VK_RCONTROL};
    std::vector<WORD> held;
    for (const WORD key : modifiers)
        if (GetAsyncKeyState(key) & 0x8000) held.push_back(key);
    return held;
}

}  // namespace

void SendInputKeys::send(std::span<const KeyStroke> strokes) {
    auto inputs = key_inputs(strokes, held_modifiers());
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void SendInputKeys::type_text(std::u32string_view text) {
    auto inputs = text_inputs(text, held_modifiers());
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // The records held the note's characters.
    SecureZeroMemory(inputs.data(), inputs.size() * sizeof(INPUT));
}

std::optional<Program> program_of(HWND window) {
    DWORD process_id = 0;
    if (!window || !GetWindowThreadProcessId(window, &process_id) || process_id == 0) return std::nullopt;
    return Program{Program::By::process, process_id};
}

std::optional<Program> SendInputKeys::focused_program() { return program_of(GetForegroundWindow()); }

std::optional<DWORD> integrity_level(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
    DWORD size = 0;
    // The first call only asks for the needed size, as the label ends in a SID of variable length.
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::optional<DWORD> level;
    if (size && GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
        const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
        const UCHAR count = *GetSidSubAuthorityCount(label->Label.Sid);
        // The last sub-authority is the level: S-1-16-8192 gives 8192, medium integrity.
        if (count > 0) level = *GetSidSubAuthority(label->Label.Sid, count - 1u);
    }
    CloseHandle(token);
    return level;
}

// Only a target known to be higher, or one that denies access, is refused: 12288 against 8192 is,
// equal levels are not. Whatever cannot be determined passes.
std::optional<std::string> injection_refusal(std::optional<DWORD> own_level, ForegroundLevel target) {
    if (!own_level) return std::nullopt;
    if (target.kind == ForegroundLevel::access_denied) return elevated_target_text;
    if (target.kind == ForegroundLevel::known && target.level > *own_level) return elevated_target_text;
    return std::nullopt;
}

std::optional<std::string> SendInputKeys::refusal() {
    HWND foreground = GetForegroundWindow();
    DWORD process_id = 0;
    // No foreground window, or one of this process, needs no check.
    if (!foreground || !GetWindowThreadProcessId(foreground, &process_id) || process_id == GetCurrentProcessId())
        return std::nullopt;
    ForegroundLevel target{ForegroundLevel::unknown};
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)) {
        if (auto level = integrity_level(process)) {
            target = {ForegroundLevel::known, *level};
        } else if (GetLastError() == ERROR_ACCESS_DENIED) {
            target = {ForegroundLevel::access_denied};
        }
        CloseHandle(process);
    } else if (GetLastError() == ERROR_ACCESS_DENIED) {
        target = {ForegroundLevel::access_denied};
    }
    return injection_refusal(integrity_level(GetCurrentProcess()), target);
}

}  // namespace kalemo::win32
