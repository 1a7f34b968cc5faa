#include "core/bridge.hpp"

#include <iostream>
#include <utility>

#include "core/access.hpp"

namespace kalemo {

namespace {

// Deeper JSON than any real call would send is dropped before parsing, so that nothing recursive
// ever walks a hostile value.
constexpr int max_nesting = 64;

std::string to_text(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

bool nesting_within_limit(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_nesting) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

void drop(std::string_view why) { std::cerr << "Kalemo kopru mesaji birakildi: " << why << '\n'; }

const Json* field(const Json& message, const char* name) {
    auto it = message.find(name);
    return it == message.end() ? nullptr : &*it;
}

}  // namespace

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Bridge::Bridge(std::string origin, const CommandTable& commands, WindowControl& window, PageChannel& page,
               PageNotices& notices)
    : origin_(std::move(origin)), commands_(commands), window_(window), page_(page), notices_(notices) {}

void Bridge::refuse(const Json& id, std::string error) {
    page_.deliver(to_text(Json{{"kind", "reply"}, {"id", id}, {"ok", false}, {"error", std::move(error)}}));
}

CommandReply Bridge::reply_to(const Json& id) {
    PageChannel& page = page_;
    return {[&page, id](Json value) {
                page.deliver(to_text(Json{{"kind", "reply"}, {"id", id}, {"ok", true}, {"value", std::move(value)}}));
            },
            [&page, id](CommandError error) {
                Json reply{{"kind", "reply"}, {"id", id}, {"ok", false}, {"error", std::move(error.detail)}};
                if (!error.code.empty()) reply["code"] = std::move(error.code);
                page.deliver(to_text(reply));
            }};
}

void Bridge::handle(std::string_view origin, std::string_view text) {
    if (origin != origin_) return drop("yabanci kaynak " + std::string(origin));
    if (!nesting_within_limit(text)) return drop("cok derin ic ice deger");
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return drop("JSON nesnesi degil");
    const Json* id = field(message, "id");
    if (!id || !(id->is_number_unsigned() || (id->is_number_integer() && id->get<std::int64_t>() >= 0))) {
        return drop("cagri numarasi yok");
    }

    const Json* op_field = field(message, "op");
    if (!op_field || !op_field->is_string()) return refuse(*id, "Gecersiz mesaj: 'op' metni gerekli");
    const std::string op = op_field->get<std::string>();

    if (op == "invoke") {
        const Json* cmd = field(message, "cmd");
        if (!cmd || !cmd->is_string()) return refuse(*id, "Gecersiz mesaj: 'cmd' metni gerekli");
        const std::string name = cmd->get<std::string>();
        const access::CommandRule* rule = access::find_command(name);
        if (!rule) return refuse(*id, "Bilinmeyen komut: " + name);
        const Json* args_field = field(message, "args");
        const Json args = args_field && !args_field->is_null() ? *args_field : Json::object();
        if (!args.is_object()) return refuse(*id, name + " komutunun argumanlari bir nesne olmali");
        for (std::string_view arg : rule->string_args) {
            auto it = args.find(arg);
            if (it == args.end() || !it->is_string()) {
                return refuse(*id, name + " komutu icin '" + std::string(arg) + "' metni gerekli");
            }
        }
        return commands_.dispatch(name, args, reply_to(*id));
    }

    if (!access::operation_allowed(op)) return refuse(*id, "Izin verilmeyen islem: " + op);
    CommandReply reply = reply_to(*id);

    if (op == "listen" || op == "unlisten" || op == "heard" || op == "emit") {
        const Json* event = field(message, "event");
        if (!event || !event->is_string() || !valid_event_name(event->get<std::string>())) {
            return refuse(*id, "Gecersiz olay adi");
        }
        const std::string& name = event->get<std::string>();
        if (op == "emit") {
            const Json* payload = field(message, "payload");
            notices_.emit(name, payload ? *payload : Json());
        }
        // Listeners live in the page script; the shell only counts them, to know whom it may ask.
        if (op == "unlisten") notices_.unlistened(name);
        if (op == "heard") notices_.heard(name);
        reply.resolve(nullptr);
        if (op == "listen") notices_.listened(name);
        return;
    }
    if (op == "set_always_on_top") {
        const Json* on = field(message, "on");
        if (!on || !on->is_boolean()) return refuse(*id, "Gecersiz mesaj: 'on' dogru/yanlis olmali");
        window_.set_always_on_top(on->get<bool>());
    } else if (op == "minimize") {
        window_.minimize();
    } else if (op == "close") {
        window_.close();
    } else if (op == "start_drag") {
        window_.start_drag();
    }
    reply.resolve(nullptr);
}

}  // namespace kalemo
