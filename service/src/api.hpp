// What the contract's handlers and the simulation controls share: JSON replies, the refusal a
// handler throws, and strict reading of a request's JSON body and its fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "service.hpp"

namespace kalemo::service {

using json = nlohmann::json;

// Thrown by a handler; becomes a reply with `status` and `{"error": message}`.
struct ApiError {
    unsigned status;
    std::string message;
};

Reply json_reply(unsigned status, const json& body);
Reply error_reply(unsigned status, std::string_view message);
Reply ok_reply();

// Strict JSON: no comments, no trailing commas, no duplicate keys, bounded depth, an object at the top.
json parse_object(const Request& request);
const std::string& text_field(const json& body, const char* name);
std::optional<std::string> optional_text(const json& body, const char* name);
bool bool_field(const json& body, const char* name);
long long count_field(const json& body, const char* name, long long fallback, long long low, long long high);
std::vector<std::string> word_list(const json& body, const char* name);

json nullable(const std::string& s);
std::string transcript_message(const std::string& text, const std::vector<std::string>& uncertain,
                               const std::vector<std::string>& changed);
std::string mobile_status(std::string_view status);

}  // namespace kalemo::service
