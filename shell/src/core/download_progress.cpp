/*
 * Sums chunk lengths and rounds the percentage down: 199 of 200 bytes gives 99. If the total goes
 * missing or zero after a percentage went out, one null follows.
 */
#include "core/download_progress.hpp"

namespace kalemo::update {

std::optional<nlohmann::json> DownloadProgress::on_chunk(std::size_t length, std::optional<std::uint64_t> total) {
    received_ += length;
    if (total && *total != 0) {
        std::uint64_t percent = received_ * 100 / *total;
        if (last_sent_ == percent) return std::nullopt;
        last_sent_ = percent;
        return nlohmann::json(percent);
    }
    if (!last_sent_) return std::nullopt;
    last_sent_.reset();
    return nlohmann::json(nullptr);
}

}  // namespace kalemo::update
