#pragma once
// Turns the chunks of one download into `guncelleme-ilerleme` payloads: the whole percentage
// received, sent only when it changes; nothing while the size is unknown.
#include <cstddef>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace kalemo::update {

class DownloadProgress {
public:
    // The payload to broadcast for this chunk (a number, or null), or nothing to send.
    std::optional<nlohmann::json> on_chunk(std::size_t length, std::optional<std::uint64_t> total);

private:
    std::uint64_t received_ = 0;
    std::optional<std::uint64_t> last_sent_;
};

}  // namespace kalemo::update
