/*
 * Holds the commands by name and runs them. `dispatch` first wraps the reply so that it is
 * answered exactly once, then looks up the row, checks the arguments against it and calls the
 * handler. Handlers may answer during the call or keep the reply for later.
 */
#include "core/command_table.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace kalemo {

namespace {

// Shared by both functions of a wrapped reply. The first answer wins and later ones are ignored;
// if none came, the destructor rejects with `unanswered_`.
class OnceState {
public:
    OnceState(CommandReply reply, CommandError unanswered)
        : reply_(std::move(reply)), unanswered_(std::move(unanswered)) {}
    OnceState(const OnceState&) = delete;
    OnceState& operator=(const OnceState&) = delete;
    ~OnceState() {
        if (!answered_.exchange(true)) reply_.reject(std::move(unanswered_));
    }

    void resolve(Json value) {
        // `exchange` returns the old value and sets the flag in one step, so of two threads
        // answering at once only one gets through.
        if (!answered_.exchange(true)) reply_.resolve(std::move(value));
    }
    void reject(CommandError error) {
        if (!answered_.exchange(true)) reply_.reject(std::move(error));
    }

private:
    CommandReply reply_;
    CommandError unanswered_;
    std::atomic<bool> answered_{false};
};

}  // namespace

CommandReply answer_once(CommandReply reply, CommandError unanswered) {
    // Both functions and all their copies share this state, so "unanswered" is sent only when the
    // last copy is gone.
    auto state = std::make_shared<OnceState>(std::move(reply), std::move(unanswered));
    return {[state](Json value) { state->resolve(std::move(value)); },
            [state](CommandError error) { state->reject(std::move(error)); }};
}

void CommandTable::add(std::initializer_list<Command> rows) {
    for (const Command& row : rows) add(row);
}

void CommandTable::add(Command row) {
    std::string name = row.name;
    // The key was copied out beforehand because the row is moved in this same call. Adding a name
    // again replaces the earlier row.
    rows_.insert_or_assign(std::move(name), std::move(row));
}

const Command* CommandTable::find(std::string_view name) const {
    auto it = rows_.find(name);
    return it == rows_.end() ? nullptr : &it->second;
}

std::vector<const Command*> CommandTable::rows() const {
    std::vector<const Command*> all;
    for (const auto& [name, row] : rows_) all.push_back(&row);
    return all;
}

void CommandTable::dispatch(std::string_view name, const Json& args, CommandReply reply) const {
    // Wrapped before the first check, so every path below, including a handler that simply forgets
    // the reply, ends in an answer.
    CommandReply once = answer_once(std::move(reply), {"yanit-yok", std::string(name) + " yanıt vermedi"});
    const Command* row = find(name);
    if (!row) {
        once.reject({"bilinmeyen-komut", "Bilinmeyen komut: " + std::string(name)});
        return;
    }
    if (!args.is_object()) {
        once.reject({"gecersiz-mesaj", row->name + " komutunun argümanları bir nesne olmalı"});
        return;
    }
    for (const std::string& arg : row->text_args) {
        auto it = args.find(arg);
        if (it == args.end() || !it->is_string()) {
            once.reject({"gecersiz-mesaj", row->name + " komutu için '" + arg + "' metni gerekli"});
            return;
        }
    }
    for (const ChoiceArg& choice : row->choice_args) {
        auto it = args.find(choice.name);
        if (it == args.end()) continue;
        if (!it->is_string() || std::find(choice.values.begin(), choice.values.end(), it->get_ref<const std::string&>()) ==
                                    choice.values.end()) {
            once.reject({"gecersiz-mesaj", row->name + " komutu için '" + choice.name + "' bilinmiyor"});
            return;
        }
    }
    try {
        // The handler gets a copy of `once`. If it answers and then throws, the rejection below
        // has no effect.
        row->handler(args, once);
    } catch (const std::exception& error) {
        once.reject({command_failed, error.what()});
    }
}

}  // namespace kalemo
