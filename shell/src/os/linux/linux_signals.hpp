#pragma once
// The end of a session: logout and shutdown send SIGTERM, a closed terminal SIGHUP, Ctrl+C SIGINT.
// Each ends the program as closing its window does, so that the ordinary shut-down runs (the
// physician's clipboard back, the service ended) instead of the process simply dying.
#include <functional>

namespace kalemo::linux_os {

// Main thread, before the loop runs: `end` runs on the main loop for each of those signals.
void on_end_of_session(std::function<void()> end);

}  // namespace kalemo::linux_os
