// The built-in clinical dictations that stand in for speech recognition of a recording.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace kalemo::service {

struct Dictation {
    std::string_view text;
    std::vector<std::string_view> uncertain_words;
    std::vector<std::string_view> llm_changed;
};

std::span<const Dictation> dictations();

}  // namespace kalemo::service
