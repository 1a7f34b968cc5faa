#pragma once
// What the commands, the event sources and the OS layers share: JSON values, how a command
// answers the page, and the channel that broadcasts shell events to the window's page.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace kalemo {

using Json = nlohmann::json;

// A command answers exactly once: it resolves with a JSON value or rejects with one error text.
struct CommandReply {
    std::function<void(Json)> resolve;
    std::function<void(std::string)> reject;
};

using CommandHandler = std::function<void(const Json& args, CommandReply reply)>;

// Broadcasts a shell event with its JSON payload to the page. Safe to call from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    // An event for the page listening now (a key pressed, download progress); missed otherwise.
    virtual void emit(const std::string& event, const Json& payload) = 0;
    // A notice the page must hear even when it listens late or its document is replaced (the
    // service's state, a key not taken): its newest payload is kept for the whole run, delivered
    // when the page listens, and sent again to every new document.
    virtual void notify(const std::string& event, const Json& payload) { emit(event, payload); }
};

}  // namespace kalemo
