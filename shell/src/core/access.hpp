#pragma once
// What the page in the window `main` may ask of the shell. Everything not listed is refused.
#include <span>
#include <string_view>

namespace kalemo::access {

// An argument that may be left out and, when given, is one of `values`.
struct ChoiceArg {
    std::string_view name;
    std::span<const std::string_view> values;
};

// The program commands, each with the arguments that must be strings and those that choose.
struct CommandRule {
    std::string_view name;
    std::span<const std::string_view> string_args;
    std::span<const ChoiceArg> choice_args = {};
};

inline constexpr std::string_view paste_args[] = {"text"};
// How the note reaches the HBYS: pasted from the clipboard (also when left out) or typed as keys.
inline constexpr std::string_view transfer_routes[] = {"pano", "yazma"};
inline constexpr ChoiceArg transfer_choices[] = {{"yol", transfer_routes}};
inline constexpr std::string_view note_args[] = {"not"};
inline constexpr CommandRule commands[] = {
    {"hbys_yapistir", paste_args, transfer_choices},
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
