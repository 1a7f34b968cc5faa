#pragma once
// What the page in the window `main` may ask of the shell besides its commands, whose rows in the
// command table (core/command_table.hpp) are their own access rule. Everything not listed is refused.
#include <string_view>

namespace kalemo::access {

// Bridge operations besides "invoke".
inline constexpr std::string_view operations[] = {
    "listen", "unlisten", "heard", "emit", "minimize", "close", "set_always_on_top", "start_drag",
};

// The events only the shell speaks; the page may listen to them but never emit them.
inline constexpr std::string_view shell_events[] = {
    "servis-durumu", "hbys-aktar", "mikrofon", "hbys-kisayol-yok", "mikrofon-kisayol-yok", "guncelleme-ilerleme",
    "pencere-ustte",
};

bool operation_allowed(std::string_view op);
bool shell_event(std::string_view event);

}  // namespace kalemo::access
