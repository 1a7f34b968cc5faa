/*
 * Turns a request's body into a checked JSON object, gives typed access to its fields, and builds
 * the JSON replies and socket messages. A handler calls parse_object first and then reads fields
 * from the result; each refusal leaves as a thrown ApiError carrying the status and a Turkish
 * message for the caller. No state is kept between calls.
 */
#include "api.hpp"

#include <cctype>
#include <set>

namespace kalemo::service {
namespace {

constexpr int kMaxJsonDepth = 16;

// Thrown from inside the parser's callback to stop at once. It is no json::exception, so it
// reaches its own catch and message.
struct DepthExceeded {};

// Only the text is lowered, so the prefix must be given in lower case. "Application/JSON;
// charset=utf-8" matches "application/json".
bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (a != prefix[i]) return false;
    }
    return true;
}

}  // namespace

Reply json_reply(unsigned status, const json& body) {
    Reply r;
    r.status = status;
    r.body = body.dump();
    return r;
}

Reply error_reply(unsigned status, std::string_view message) { return json_reply(status, json{{"error", message}}); }

Reply ok_reply() { return json_reply(200, json{{"ok", true}}); }

// Strict JSON: no comments, no trailing commas, no duplicate keys, bounded depth, an object at the top.
json parse_object(const Request& request) {
    if (!starts_with_ci(request.content_type, "application/json")) {
        throw ApiError{415, "İstek gövdesi JSON olmalı (Content-Type: application/json)."};
    }
    // One set of names for each object still open, innermost last. {"a":{"a":1}} passes because
    // the two names land in different sets, while {"a":1,"a":2} sets the flag. The parser itself
    // would accept the repeated name.
    std::vector<std::set<std::string>> keys;
    bool duplicate = false;
    const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth > kMaxJsonDepth) throw DepthExceeded{};
        if (event == json::parse_event_t::object_start) keys.emplace_back();
        if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
        if (event == json::parse_event_t::key && !keys.empty() &&
            !keys.back().insert(parsed.get<std::string>()).second) {
            duplicate = true;
        }
        return true;
    };
    json value;
    try {
        value = json::parse(request.body, check);
    } catch (const json::exception&) {
        throw ApiError{400, "İstek gövdesi geçerli bir JSON değil."};
    } catch (const DepthExceeded&) {
        throw ApiError{400, "İstek gövdesi çok iç içe."};
    }
    if (duplicate) throw ApiError{400, "İstek gövdesinde aynı alan iki kez var."};
    if (!value.is_object()) throw ApiError{400, "İstek gövdesi bir JSON nesnesi olmalı."};
    return value;
}

// The reference points into body, so body must outlive it and stay unchanged meanwhile.
const std::string& text_field(const json& body, const char* name) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string()) {
        throw ApiError{400, std::string("'") + name + "' alanı metin olmalı."};
    }
    return it->get_ref<const std::string&>();
}

// Missing and null both mean no value, but an empty string is a value, and any other type is
// refused by text_field.
std::optional<std::string> optional_text(const json& body, const char* name) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    return text_field(body, name);
}

bool bool_field(const json& body, const char* name) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_boolean()) {
        throw ApiError{400, std::string("'") + name + "' alanı true ya da false olmalı."};
    }
    return it->get<bool>();
}

long long count_field(const json& body, const char* name, long long fallback, long long low, long long high) {
    const auto it = body.find(name);
    if (it == body.end()) return fallback;
    if (!it->is_number_integer() || it->get<long long>() < low || it->get<long long>() > high) {
        throw ApiError{400, std::string("'") + name + "' alanı " + std::to_string(low) + " ile " +
                                std::to_string(high) + " arasında bir tam sayı olmalı."};
    }
    return it->get<long long>();
}

std::vector<std::string> word_list(const json& body, const char* name) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) return {};
    std::vector<std::string> words;
    if (it->is_array()) {
        for (const auto& w : *it) {
            if (!w.is_string()) break;
            words.push_back(w.get<std::string>());
        }
        // The loop stops at the first element that is no string, leaving words shorter than the
        // array and falling through to the refusal. An empty array gives 0 on both sides and is
        // accepted.
        if (words.size() == it->size()) return words;
    }
    throw ApiError{400, std::string("'") + name + "' alanı metinlerden oluşan bir liste olmalı."};
}

json nullable(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }

std::string transcript_message(const std::string& text, const std::vector<std::string>& uncertain,
                               const std::vector<std::string>& changed) {
    return json{{"type", "transcript"}, {"text", text}, {"uncertain_words", uncertain}, {"llm_changed", changed}}
        .dump();
}

std::string mobile_status(std::string_view status) {
    return json{{"type", "mobile_status"}, {"status", status}}.dump();
}

}  // namespace kalemo::service
