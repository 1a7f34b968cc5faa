#pragma once
// What the page in the window `main` may ask of the shell. Everything not listed is refused.
#include <span>
#include <string_view>

namespace kalemo::access {

// The program commands, each with the arguments that must be strings.
struct CommandRule {
    std::string_view name;
    std::span<const std::string_view> string_args;
};

inline constexpr std::string_view paste_args[] = {"text"};
inline constexpr std::string_view note_args[] = {"not"};
inline constexpr std::string_view key_args[] = {"rol", "tus"};
inline constexpr std::string_view mode_args[] = {"kip"};
inline constexpr CommandRule commands[] = {
    {"hbys_yapistir", paste_args},
    {"panoya_kopyala", paste_args},
    {"guncelleme_kontrol", {}},
    {"guncelleme_kur", {}},
    {"not_yansit", note_args},
    {"not_kurtar", {}},
    {"not_gunlugu", {}},
    {"not_gunlugu_karar", {}},
    {"kurum_ayarlari", {}},
    {"servis_dogrula", {}},
    {"destek_paketi", {}},
    {"kisayollar", {}},
    {"kisayol_ayarla", key_args},
    {"dikte_kipi", mode_args},
};

// Bridge operations besides "invoke".
inline constexpr std::string_view operations[] = {
    "listen", "unlisten", "heard", "emit", "minimize", "close", "set_always_on_top", "start_drag",
};

// The events only the shell speaks; the page may listen to them but never emit them. The page's
// own close button sends it `kapatma-istegi` through the shell, so that one is the page's too.
inline constexpr std::string_view shell_events[] = {
    "servis-durumu", "hbys-aktar", "mikrofon", "hbys-kisayol-yok", "mikrofon-kisayol-yok", "guncelleme-ilerleme",
};

const CommandRule* find_command(std::string_view name);
bool operation_allowed(std::string_view op);
bool shell_event(std::string_view event);

}  // namespace kalemo::access
