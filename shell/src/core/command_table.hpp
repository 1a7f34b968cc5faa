#pragma once
// The program's commands by name. Dispatch guarantees that the page hears exactly one answer per call:
// a second answer is ignored, a handler that throws rejects with its description (code `command_failed`), and
// a call whose reply is dropped unanswered rejects instead of leaving the page waiting.
#include <map>
#include <string>
#include <string_view>

#include "core/shell_api.hpp"

namespace kalemo {

class CommandTable {
public:
    // Adds a command or replaces the handler of one already there.
    void add(std::string name, CommandHandler handler);
    bool contains(std::string_view name) const;

    // Runs the named command; a name not in the table rejects with "bilinmeyen-komut".
    void dispatch(std::string_view name, const Json& args, CommandReply reply) const;

private:
    std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// Wraps a reply so that only its first answer goes through, and a reply dropped without any answer
// rejects with `unanswered`.
CommandReply answer_once(CommandReply reply, CommandError unanswered);

}  // namespace kalemo
