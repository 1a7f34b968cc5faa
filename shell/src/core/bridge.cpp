/*
 * Judges each text the page posts and carries out what passes. A message goes through the origin,
 * frame key, size, rate and nesting checks, and only then is it parsed. An `invoke` is checked
 * against its access rule and handed to the command table together with a reply object, which may
 * be called after `handle` has returned; the other operations go to the window or the notices and
 * are answered before `handle` returns. Answers leave as JSON text through the page channel. The
 * frame key and the rate counters are the only state that changes after construction.
 */
#include "core/bridge.hpp"

#include <algorithm>
#include <iostream>
#include <optional>
#include <utility>

#include "core/access.hpp"
#include "core/support_log.hpp"
#include "core/wipe.hpp"

namespace kalemo {

namespace {

// The codes of the bridge's refusals, which the page words for the physician.
constexpr const char* malformed = "gecersiz-mesaj";
constexpr const char* not_allowed = "izin-yok";

// Deeper JSON than any real call would send is dropped before parsing, so that nothing recursive
// ever walks a hostile value.
constexpr int max_nesting = 64;

// An indent of -1 keeps the output on one line, and the `true` escapes everything outside ASCII.
// Invalid UTF-8 is replaced instead of making `dump` throw, so a reply carrying a damaged string
// still goes out.
std::string to_text(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

// Counts open brackets in one pass without recursion, leaving out those inside strings. It does
// not check that brackets pair up; text with stray or mismatched ones fails later in the parser.
bool nesting_within_limit(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Steps over the escaped character, so that `\"` does not end the string and expose
            // its brackets to the count.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The 64th open bracket still passes, the 65th ends the scan.
            if (++depth > max_nesting) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The reason, which may quote a foreign origin, goes to standard error only; the log line carries
// two fixed codes.
void drop(std::string_view why) {
    std::cerr << "Kalemo kopru mesaji birakildi: " << why << '\n';
    log_line(LogLine::failure(LogCode("kopru"), LogCode("mesaj-birakildi")));
}

// The call id a message begins with ("id":N right after its opening), read without parsing the rest.
std::optional<std::uint64_t> leading_call_id(std::string_view rest) {
    // Matched byte for byte, with no spaces allowed: `"id":42,"op":…` gives 42, while `"id": 42`
    // gives nothing.
    constexpr std::string_view key = "\"id\":";
    if (!rest.starts_with(key)) return std::nullopt;
    rest.remove_prefix(key.size());
    std::uint64_t id = 0;
    std::size_t digits = 0;
    // Fifteen digits at most keep the number far below the 64-bit limit. With a sixteenth digit
    // the loop stops early, and the check below rejects the id because a digit follows where a
    // comma or brace must.
    for (; digits < rest.size() && digits < 15 && rest[digits] >= '0' && rest[digits] <= '9'; ++digits) {
        id = id * 10 + static_cast<std::uint64_t>(rest[digits] - '0');
    }
    if (digits == 0 || digits == rest.size() || (rest[digits] != ',' && rest[digits] != '}')) return std::nullopt;
    return id;
}

// The pointer leads into `message` and holds only while that value lives unchanged. A field that
// is present but null gives a pointer, not nullptr.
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

// Apart from the origin and the clock, the arguments are kept as references, so those objects must
// outlive the bridge.
Bridge::Bridge(std::string origin, const CommandTable& commands, WindowControl& window, PageChannel& page,
               PageNotices& notices, Clock clock)
    : origin_(std::move(origin)),
      commands_(commands),
      window_(window),
      page_(page),
      notices_(notices),
      clock_(std::move(clock)) {}

void Bridge::refuse_unread(std::string_view rest, CommandError error) {
    const auto id = leading_call_id(rest);
    if (!id) return drop(error.code);
    refuse(Json(*id), std::move(error));
}

// Counts calls in a window that opens with the first call at least one second after the previous
// window opened. Within a window the 100th call passes and the 101st is refused; refused calls
// count too but do not prolong the window.
bool Bridge::over_rate() {
    const auto now = clock_();
    if (now - window_start_ >= std::chrono::seconds(1)) {
        window_start_ = now;
        calls_in_window_ = 0;
    }
    return ++calls_in_window_ > max_calls_per_second;
}

void Bridge::refuse(const Json& id, CommandError error) {
    page_.deliver(to_text(Json{
        {"kind", "reply"}, {"id", id}, {"ok", false}, {"error", std::move(error.detail)}, {"code", std::move(error.code)}}));
}

// Builds the two answer functions. They hold a copy of the id, because the parsed message is gone
// once `handle` returns, and a reference to the channel, which must therefore outlive every
// pending reply. Neither guards against a second answer; for commands the table adds that.
CommandReply Bridge::reply_to(const Json& id) {
    PageChannel& page = page_;
    return {[&page, id](Json value) {
                // A reply may carry the note (`not_kurtar`); the channel wipes the text it is given.
                Json reply{{"kind", "reply"}, {"id", id}, {"ok", true}, {"value", std::move(value)}};
                page.deliver(to_text(reply));
                wipe(reply);
            },
            [&page, id](CommandError error) {
                Json reply{{"kind", "reply"}, {"id", id}, {"ok", false}, {"error", std::move(error.detail)}};
                // An empty code is left out, so the page finds "code" only where there is one to
                // word.
                if (!error.code.empty()) reply["code"] = std::move(error.code);
                page.deliver(to_text(reply));
            }};
}

void Bridge::handle(std::string_view origin, std::string_view text) {
    if (origin != origin_) return drop("yabanci kaynak " + std::string(origin));
    // After the opening brace (and the frame key): where a refused message's id stands.
    std::string_view rest = text;
    if (!frame_key_.empty()) {
        // With the key `k1`, the text `{"frame":"k1","id":7,…` leaves `"id":7,…` in `rest`, just
        // what `leading_call_id` expects. The comparison is exact, so the script must write this
        // opening without spaces.
        const std::string prefix = "{\"frame\":\"" + frame_key_ + "\",";
        if (!text.starts_with(prefix)) return drop("ust cerceveden gelmiyor");
        rest.remove_prefix(prefix.size());
    } else if (rest.starts_with('{')) {
        rest.remove_prefix(1);
    } else {
        rest = {};  // not an object: nothing to answer by
    }
    if (text.size() > max_message_bytes) {
        return refuse_unread(
            rest, {"mesaj-cok-buyuk", "Mesaj çok büyük: en fazla " + std::to_string(max_message_bytes >> 20) + " MiB"});
    }
    // Messages dropped or refused above never reach the counter, so foreign frames cannot use up
    // the page's calls.
    if (over_rate()) {
        return refuse_unread(rest,
                             {"cok-fazla-cagri", "Çok fazla çağrı: saniyede en fazla " + std::to_string(max_calls_per_second)});
    }
    if (!nesting_within_limit(text)) return drop("cok derin ic ice deger");
    // The `false` turns exceptions off: broken JSON comes back as a discarded value, which is
    // tested below.
    Json message = Json::parse(text, nullptr, false);
    // The note passes through here (`not_yansit`, `hbys_yapistir`): no copy of it is freed unwiped.
    // Commands keep their own copies of what they need.
    struct WipeOnReturn {
        // Declared after `message`, so it is destroyed first and wipes a value that still exists,
        // on every return path below.
        Json& value;
        ~WipeOnReturn() { wipe(value); }
    } wipe_message{message};
    if (message.is_discarded() || !message.is_object()) return drop("JSON nesnesi degil");
    const Json* id = field(message, "id");
    // Accepts whole numbers from 0 up, whether the parser stored them signed or unsigned; -1, 1.5
    // and "7" are dropped. From here on each refusal can name its call.
    if (!id || !(id->is_number_unsigned() || (id->is_number_integer() && id->get<std::int64_t>() >= 0))) {
        return drop("cagri numarasi yok");
    }

    const Json* op_field = field(message, "op");
    if (!op_field || !op_field->is_string()) return refuse(*id, {malformed, "Geçersiz mesaj: 'op' metni gerekli"});
    const std::string op = op_field->get<std::string>();

    if (op == "invoke") {
        const Json* cmd = field(message, "cmd");
        if (!cmd || !cmd->is_string()) return refuse(*id, {malformed, "Geçersiz mesaj: 'cmd' metni gerekli"});
        const std::string name = cmd->get<std::string>();
        const access::CommandRule* rule = access::find_command(name);
        if (!rule) return refuse(*id, {"bilinmeyen-komut", "Bilinmeyen komut: " + name});
        const Json* args_field = field(message, "args");
        // Missing or null arguments become an empty object, so a command without arguments may
        // omit them. This is a second copy of the values, hence its own wipe.
        Json args = args_field && !args_field->is_null() ? *args_field : Json::object();
        WipeOnReturn wipe_args{args};
        if (!args.is_object()) return refuse(*id, {malformed, name + " komutunun argümanları bir nesne olmalı"});
        for (std::string_view arg : rule->string_args) {
            auto it = args.find(arg);
            if (it == args.end() || !it->is_string()) {
                return refuse(*id, {malformed, name + " komutu için '" + std::string(arg) + "' metni gerekli"});
            }
        }
        for (const access::ChoiceArg& choice : rule->choice_args) {
            auto it = args.find(choice.name);
            // A choice argument may be absent; only a value that is present must be one of the
            // listed ones.
            if (it == args.end()) continue;
            // The string test has to come first, because `get_ref` throws on a value of another
            // type.
            const bool known = it->is_string() && std::find(choice.values.begin(), choice.values.end(),
                                                             it->get_ref<const std::string&>()) != choice.values.end();
            if (!known) {
                return refuse(*id, {malformed, name + " komutu için '" + std::string(choice.name) + "' bilinmiyor"});
            }
        }
        // `args` is wiped as soon as this returns, so a handler that finishes later must have
        // copied what it needs, though it may keep the reply.
        return commands_.dispatch(name, args, reply_to(*id));
    }

    if (!access::operation_allowed(op)) return refuse(*id, {not_allowed, "İzin verilmeyen işlem: " + op});
    CommandReply reply = reply_to(*id);

    if (op == "listen" || op == "unlisten" || op == "heard" || op == "emit") {
        const Json* event = field(message, "event");
        if (!event || !event->is_string() || !valid_event_name(event->get<std::string>())) {
            return refuse(*id, {malformed, "Geçersiz olay adı"});
        }
        const std::string& name = event->get<std::string>();
        if (op == "emit") {
            // The page may not speak for the shell: a forged `servis-durumu` would open the gate.
            if (access::shell_event(name)) return refuse(*id, {not_allowed, "Kabuğun olayı sayfadan gönderilemez: " + name});
            const Json* payload = field(message, "payload");
            notices_.emit(name, payload ? *payload : Json());
        }
        // Listeners live in the page script; the shell only counts them, to know whom it may ask.
        if (op == "unlisten") notices_.unlistened(name);
        if (op == "heard") notices_.heard(name);
        // Sent before `listened` is called, so whatever that call delivers to the page comes after
        // the answer to its "listen".
        reply.resolve(nullptr);
        if (op == "listen") notices_.listened(name);
        return;
    }
    if (op == "set_always_on_top") {
        const Json* on = field(message, "on");
        if (!on || !on->is_boolean()) return refuse(*id, {malformed, "Geçersiz mesaj: 'on' doğru/yanlış olmalı"});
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
