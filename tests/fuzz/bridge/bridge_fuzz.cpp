// libFuzzer target: the page's messages through the page host and its command bridge, with the
// program's own command rows (names and text arguments) and access table, the commands answered by fakes.
// Input: one message per line, from the page's origin; a line starting with "!" comes from another
// origin, "#reload" is a new document and "#close" the window manager's close.
// What must hold: a message from another origin, or one that is not a call, gets no answer and
// reaches nothing; every call gets exactly one well-formed reply with its id; a command runs only
// when it has a row, with its text arguments present as strings; a window
// operation runs only when asked for by its name; the system's close is put to the page only while
// it listens, has acknowledged the last question and is not closing itself, and is otherwise let through.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/application.hpp"
#include "core/bridge.hpp"
#include "core/command_table.hpp"
#include "core/page_host.hpp"

namespace {

using kalemo::Json;

constexpr std::string_view page_origin = "kalemo://localhost";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bridge_fuzz: %s\n", what);
    __builtin_trap();
}

struct Recorder final : kalemo::PageChannel, kalemo::WindowControl {
    std::vector<std::string> delivered;
    std::vector<std::string> window_ops;
    std::vector<std::pair<std::string, Json>> commands;

    void deliver(std::string message) override { delivered.push_back(std::move(message)); }
    void set_document_script(std::string) override {}
    void reload() override {}
    void minimize() override { window_ops.emplace_back("minimize"); }
    void close() override { window_ops.emplace_back("close"); }
    void set_always_on_top(bool) override { window_ops.emplace_back("set_always_on_top"); }
    void start_drag() override { window_ops.emplace_back("start_drag"); }
};

// Each fake answers in a way chosen by the call's arguments, so the input picks it: resolve,
// reject, answer twice, throw, or drop the reply unanswered.
kalemo::CommandHandler fake(Recorder& recorder, std::string name) {
    return [&recorder, name](const Json& args, kalemo::CommandReply reply) {
        recorder.commands.emplace_back(name, args);
        switch (args.dump().size() % 5) {
            case 0: reply.resolve(Json{{"tamam", true}}); break;
            case 1: reply.reject("olmadi"); break;
            case 2:
                reply.resolve(nullptr);
                reply.reject("ikinci yanit");
                break;
            case 3: throw std::runtime_error("komut firlatti");
            default: break;
        }
    };
}

int depth(const Json& value) {
    int deepest = 0;
    if (value.is_structured()) {
        for (const auto& item : value) deepest = std::max(deepest, depth(item));
        return deepest + 1;
    }
    return 0;
}

bool is_call(const Json& message) {
    if (!message.is_object()) return false;
    auto id = message.find("id");
    return id != message.end() &&
           (id->is_number_unsigned() || (id->is_number_integer() && id->get<std::int64_t>() >= 0));
}

// The program's rows as its application builds them, without a platform.
const kalemo::CommandTable& program_commands() {
    static std::ostream quiet(nullptr);
    static kalemo::Application application(quiet);
    return application.commands();
}

const kalemo::Command* allowed_rule(const Json& message) {
    if (message.value("op", Json()) != "invoke") return nullptr;
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return nullptr;
    return program_commands().find(cmd->get<std::string>());
}

// What the page may pass to a command: its row's rule holds for these arguments.
bool arguments_allowed(const kalemo::Command& rule, const Json& args) {
    if (!args.is_object()) return false;
    for (const std::string& name : rule.text_args) {
        auto it = args.find(name);
        if (it == args.end() || !it->is_string()) return false;
    }
    for (const auto& choice : rule.choice_args) {
        auto it = args.find(choice.name);
        if (it == args.end()) continue;
        if (!it->is_string()) return false;
        const std::string& value = it->get_ref<const std::string&>();
        if (std::find(choice.values.begin(), choice.values.end(), value) == choice.values.end()) return false;
    }
    return true;
}

// A message refused unread (too large, too many calls) is answered by the id it begins with, as the
// page script writes it first: `{"id":N,` or `{"id":N}`.
std::optional<std::uint64_t> leading_id(std::string_view line) {
    constexpr std::string_view key = "{\"id\":";
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    std::uint64_t id = 0;
    std::size_t digits = 0;
    for (; digits < line.size() && digits < 15 && line[digits] >= '0' && line[digits] <= '9'; ++digits)
        id = id * 10 + static_cast<std::uint64_t>(line[digits] - '0');
    if (digits == 0 || digits == line.size() || (line[digits] != ',' && line[digits] != '}')) return std::nullopt;
    return id;
}

bool refused_unread(const std::vector<std::string>& delivered) {
    if (delivered.size() != 1) return false;
    const Json reply = Json::parse(delivered[0], nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) return false;
    const std::string code = reply.value("code", "");
    return reply.value("kind", "") == "reply" && (code == "cok-fazla-cagri" || code == "mesaj-cok-buyuk");
}

// Returns whether the call's reply was a success.
bool check_delivered(const std::vector<std::string>& delivered, const Json* call_id) {
    int replies = 0;
    bool ok = false;
    for (const std::string& text : delivered) {
        const Json message = Json::parse(text, nullptr, false);
        if (message.is_discarded() || !message.is_object()) fail("a delivery is not a JSON object");
        const std::string kind = message.value("kind", "");
        if (kind == "event") {
            if (!message.contains("event") || !message["event"].is_string()) fail("an event without a name");
            continue;
        }
        if (kind != "reply") fail("a delivery that is neither a reply nor an event");
        ++replies;
        if (!call_id || message["id"] != *call_id) fail("a reply with another id");
        if (!message.contains("ok") || !message["ok"].is_boolean()) fail("a reply without ok");
        ok = message["ok"].get<bool>();
        if (ok ? !message.contains("value") : !message["error"].is_string()) fail("a reply without its answer");
    }
    if (call_id && replies != 1) fail("a call without exactly one reply");
    if (!call_id && !delivered.empty()) fail("an answer to what was not a call");
    return ok;
}

}  // namespace

// The bridge's line for each dropped message would be most of the run's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Recorder recorder;
    kalemo::CommandTable table;
    for (const kalemo::Command* row : program_commands().rows()) table.add({row->name, row->text_args, fake(recorder, row->name)});
    std::ostream quiet(nullptr);
    kalemo::PageHost host(table, quiet);
    host.attach(std::string(page_origin), recorder, recorder);
    host.document_started();
    host.events().notify("servis-durumu", Json{{"durum", "hazir"}});
    recorder.delivered.clear();

    // The close question as the page has answered it: its listeners, whether the last question is
    // still unacknowledged, and whether the page closed the window itself.
    int close_listeners = 0;
    bool close_unanswered = false;
    // Past this many in a second the bridge refuses calls unread (see the rate check below).
    int page_messages = 0;
    bool page_closed = false;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        std::string_view line = input.substr(start, end - start);
        start = end + 1;

        if (line == "#reload") {
            host.document_started();
            close_listeners = 0;
            close_unanswered = false;
            continue;
        }
        if (line == "#close") {
            const bool asked = !host.close_requested();
            const bool should_ask = !page_closed && close_listeners > 0 && !close_unanswered;
            if (asked != should_ask) fail("the close request went against the page's answers");
            if (asked != !recorder.delivered.empty()) fail("the close request was not sent as asked");
            if (asked) close_unanswered = true;  // a close let through leaves the question as it was
            recorder.delivered.clear();
            continue;
        }
        const bool foreign = line.starts_with('!');
        if (foreign) line.remove_prefix(1);

        host.message_arrived(foreign ? "https://elsewhere.example" : page_origin, line);
        if (!foreign) ++page_messages;

        const Json message = Json::parse(line, nullptr, false);
        const bool call = !foreign && !message.is_discarded() && is_call(message);
        const bool answered = call && depth(message) <= 64;
        const Json* id = answered ? &message["id"] : nullptr;
        // Dropped for depth: nothing at all, like any other non-call.
        bool ok = false;
        if (!foreign && refused_unread(recorder.delivered)) {
            // Refused before it was read: nothing ran, and the one answer goes to the leading id.
            const auto leading = leading_id(line);
            if (!leading) fail("an unread refusal of a message that does not begin with its id");
            const Json expected(*leading);
            check_delivered(recorder.delivered, &expected);
            if (!recorder.commands.empty() || !recorder.window_ops.empty()) fail("a refused message reached something");
            recorder.delivered.clear();
            continue;
        }
        // Past the rate, a call that does not begin with its id cannot be answered: it is dropped.
        if (call && recorder.delivered.empty() && page_messages > kalemo::max_calls_per_second && !leading_id(line)) {
            if (!recorder.commands.empty() || !recorder.window_ops.empty()) fail("a refused message reached something");
            continue;
        }
        if (call && !answered && !recorder.delivered.empty()) ok = check_delivered(recorder.delivered, &message["id"]);
        else ok = check_delivered(recorder.delivered, id);

        for (const auto& [name, args] : recorder.commands) {
            if (!answered) fail("a command reached by what was not an answered call");
            const auto* rule = allowed_rule(message);
            if (!rule || rule->name != name) fail("a command that has no row");
            if (!arguments_allowed(*rule, args)) fail("a command reached without its string arguments");
        }
        const std::string op = answered && message.contains("op") && message["op"].is_string() ? message["op"].get<std::string>() : "";
        for (const std::string& window_op : recorder.window_ops) {
            if (window_op != op) fail("a window operation that was not asked for");
            if (op == "set_always_on_top" && !message.value("on", Json()).is_boolean()) fail("always-on-top without a boolean");
        }
        if (ok && message.value("event", Json()) == "kapatma-istegi") {
            if (op == "listen" || op == "unlisten") close_listeners = std::max(0, close_listeners + (op == "listen" ? 1 : -1));
            if (op == "heard") close_unanswered = false;
        }
        if (op == "close" && !recorder.window_ops.empty()) page_closed = true;
        recorder.delivered.clear();
        recorder.window_ops.clear();
        recorder.commands.clear();
    }
    return 0;
}
