#pragma once
// What the commands, the event sources and the OS layers share: JSON values, how a command
// answers the page, and the channel that broadcasts shell events to the window's page.
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace kalemo {

using Json = nlohmann::json;

// A command's failure: its text as the shell or the facility gives it, and, where the page words the
// failure for the physician itself, a stable code naming it. A plain text is a failure without a code.
struct CommandError {
    std::string code;
    std::string detail;

    CommandError(std::string text) : detail(std::move(text)) {}  // NOLINT(google-explicit-constructor)
    CommandError(const char* text) : detail(text) {}              // NOLINT(google-explicit-constructor)
    CommandError(std::string code_, std::string detail_) : code(std::move(code_)), detail(std::move(detail_)) {}
    // Where only the text is wanted (standard error, tests).
    operator std::string() const { return detail; }  // NOLINT(google-explicit-constructor)
};

// The code of a command that failed on an exception: its description is the detail.
inline constexpr const char* command_failed = "komut-hatasi";

// A command answers exactly once: it resolves with a JSON value or rejects with one failure.
struct CommandReply {
    std::function<void(Json)> resolve;
    std::function<void(CommandError)> reject;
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
