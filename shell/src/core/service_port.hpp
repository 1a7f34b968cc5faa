#pragma once
// Whose is 127.0.0.1:47821? The page may talk to the service only while the port is held by the
// shell's own child. Each platform reads its socket table; the verdict is made here.
#include <cstdint>
#include <functional>
#include <optional>

namespace kalemo {

inline constexpr std::uint16_t service_port = 47821;

// The listening sockets that take connections to 127.0.0.1 on one port, counted by holder.
struct PortHolders {
    int child = 0;
    int others = 0;
};

// Who listens for 127.0.0.1:`port`, with the sockets of process `child` told apart (0: no child,
// so every holder is another). Nothing when the system's table cannot be read. Any thread.
using PortHolderQuery = std::function<std::optional<PortHolders>(std::uint16_t port, unsigned long child)>;

enum class PortVerdict { free, ours, foreign };

// Ours only when the child holds the port and nobody else shares it. A table that cannot be read
// proves nothing, so it counts as foreign.
PortVerdict port_verdict(const std::optional<PortHolders>& holders);

}  // namespace kalemo
