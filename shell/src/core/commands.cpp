/*
 * Fills the command table with three handlers that ignore their arguments and answer at once, each
 * rejecting with its own name followed by one fixed sentence.
 */
#include "core/commands.hpp"

#include <string>

namespace kalemo {

namespace {

CommandHandler not_available(std::string name) {
    return [name](const Json&, CommandReply reply) { reply.reject(name + " bu surumde kullanilamiyor"); };
}

}  // namespace

void register_commands(CommandTable& table) {
    table.add("hbys_yapistir", not_available("hbys_yapistir"));
    table.add("guncelleme_kontrol", not_available("guncelleme_kontrol"));
    table.add("guncelleme_kur", not_available("guncelleme_kur"));
}

}  // namespace kalemo
