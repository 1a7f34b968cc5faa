#pragma once
// The one place that turns an operating-system failure into text: the system's own message
// followed by " (os error N)", the same on every platform.
#include <string>
#include <string_view>

namespace kalemo {

struct OsError {
    int code = 0;
    std::string message;  // the system's text for the code, without the code itself
};

std::string describe(const OsError& error);

}  // namespace kalemo
