#pragma once
// The page's commands, one row each: the name the page invokes, the arguments that must be text,
// and the handler, then any arguments that choose among named values. The table is the access check for commands: a call runs only when its name has a
// row, its arguments are an object and each of the row's text arguments is there as a string, so a
// handler reads those without looking again. Dispatch guarantees that the page hears exactly one
// answer per call: a second answer is ignored, a handler that throws rejects with its description
// (code `command_failed`), and a call whose reply is dropped unanswered rejects instead of leaving the
// page waiting.
//
// The program's rows are all in one list, in Application's constructor (core/application.cpp). A new
// command is one more row there; a new text argument of a command is one more name in its row.
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell_api.hpp"

namespace kalemo {

// An argument that may be left out and, when given, is one of `values`.
struct ChoiceArg {
    std::string name;
    std::vector<std::string> values;
};

struct Command {
    std::string name;
    std::vector<std::string> text_args;
    CommandHandler handler;
    std::vector<ChoiceArg> choice_args = {};
};

class CommandTable {
public:
    // Adds the rows, each replacing a row of the same name.
    void add(std::initializer_list<Command> rows);
    void add(Command row);
    const Command* find(std::string_view name) const;
    // Every row, by name.
    std::vector<const Command*> rows() const;

    // Checks the call against its row and runs it. A name without a row rejects with
    // "bilinmeyen-komut", arguments that are not an object, lack one of the row's text arguments or
    // give a choice argument none of its values with "gecersiz-mesaj".
    void dispatch(std::string_view name, const Json& args, CommandReply reply) const;

private:
    std::map<std::string, Command, std::less<>> rows_;
};

// Wraps a reply so that only its first answer goes through, and a reply dropped without any answer
// rejects with `unanswered`.
CommandReply answer_once(CommandReply reply, CommandError unanswered);

}  // namespace kalemo
