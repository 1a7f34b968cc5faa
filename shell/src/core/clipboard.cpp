#include "core/clipboard.hpp"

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

bool open_with_retries(const std::function<bool()>& try_open, Scheduler& scheduler) {
    constexpr int attempts = 6;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (try_open()) return true;
        scheduler.sleep(Millis{5});
    }
    return false;
}

}  // namespace kalemo
