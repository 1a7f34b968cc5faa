#pragma once
// The program's three commands, as the command table serves them to the page.
#include "core/command_table.hpp"

namespace kalemo {

// Registers `hbys_yapistir`, `guncelleme_kontrol` and `guncelleme_kur`. A command whose facility is
// not part of this build answers with a rejection that says so.
void register_commands(CommandTable& table);

}  // namespace kalemo
