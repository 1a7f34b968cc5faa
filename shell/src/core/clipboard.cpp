/*
 * Clipboard helpers that need no platform code: wording failures for the page, digesting texts,
 * and retrying an open.
 */
#include "core/clipboard.hpp"

#include <sodium.h>

#include <cstdlib>

namespace kalemo {

std::string clipboard_error_text(ClipboardError error) {
    switch (error) {
    case ClipboardError::busy:
        return "The native clipboard is not accessible due to being held by another party.";
    case ClipboardError::place_failed:
        break;
    }
    return "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard";
}

CommandError clipboard_failure(ClipboardError error) {
    return {error == ClipboardError::busy ? "pano-mesgul" : "pano-yazilamadi", clipboard_error_text(error)};
}

TextDigest text_digest(const std::string& text) {
    // Drawn on the first call and kept until the process ends, so digests can be compared within
    // one run but not across runs.
    static const auto key = [] {
        // sodium_init is safe to call repeatedly and from several threads.
        if (sodium_init() < 0) std::abort();
        std::array<unsigned char, crypto_generichash_KEYBYTES> drawn{};
        randombytes_buf(drawn.data(), drawn.size());
        return drawn;
    }();
    TextDigest digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), key.data(), key.size());
    return digest;
}

// Returns true at the first success, without a pause before the first attempt. Six failures ask
// for 30 ms of sleep in all, as a pause also follows the last one.
bool open_with_retries(const std::function<bool()>& try_open, Scheduler& scheduler) {
    constexpr int attempts = 6;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (try_open()) return true;
        scheduler.sleep(Millis{5});
    }
    return false;
}

}  // namespace kalemo
