#include "core/command_table.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace kalemo {

namespace {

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
    auto state = std::make_shared<OnceState>(std::move(reply), std::move(unanswered));
    return {[state](Json value) { state->resolve(std::move(value)); },
            [state](CommandError error) { state->reject(std::move(error)); }};
}

void CommandTable::add(std::string name, CommandHandler handler) { handlers_[std::move(name)] = std::move(handler); }

bool CommandTable::contains(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

void CommandTable::dispatch(std::string_view name, const Json& args, CommandReply reply) const {
    CommandReply once = answer_once(std::move(reply), {"yanit-yok", std::string(name) + " yanıt vermedi"});
    auto it = handlers_.find(name);
    if (it == handlers_.end()) {
        once.reject({"bilinmeyen-komut", "Bilinmeyen komut: " + std::string(name)});
        return;
    }
    try {
        it->second(args, once);
    } catch (const std::exception& error) {
        once.reject({command_failed, error.what()});
    }
}

}  // namespace kalemo
