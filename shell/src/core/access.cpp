/*
 * Answers by exact, case-sensitive search through the header's fixed lists, so an unlisted or
 * empty name gives false.
 */
#include "core/access.hpp"

#include <algorithm>

namespace kalemo::access {

bool operation_allowed(std::string_view op) {
    return std::find(std::begin(operations), std::end(operations), op) != std::end(operations);
}

bool shell_event(std::string_view event) {
    return std::find(std::begin(shell_events), std::end(shell_events), event) != std::end(shell_events);
}

}  // namespace kalemo::access
