#pragma once
// The start-up as every platform runs it: the context built on a thread with an 8 MiB stack, and the
// fatal lines (standard error, exit status 101) of a start that cannot go on.
#include <cstddef>
#include <string>
#include <string_view>

namespace kalemo {

class Application;

// Each platform's whole run: one program per user, the context, the window `main` with the page
// handed to the application's page host, the event loop, the shut-down. Returns the exit status.
int run(Application& app);

inline constexpr std::size_t context_stack_size = std::size_t{8} << 20;
inline constexpr int fatal_exit_status = 101;
inline constexpr std::string_view context_thread_failed_line = "unable to create thread with 8MiB stack";

inline std::string context_failed_line(std::string_view error) {
    return "failed to build the generated application context during creation: " + std::string(error);
}

// The application could not be created (no display, no window, no web view).
inline std::string cannot_start_line(std::string_view error) {
    return "Kalemo masaustu uygulamasi baslatilamadi: " + std::string(error);
}

}  // namespace kalemo
