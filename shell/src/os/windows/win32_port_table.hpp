#pragma once
// Who listens on a port on Windows: the system's TCP listener tables with their owning process ids
// (GetExtendedTcpTable), IPv4 and IPv6.
#include <cstdint>
#include <span>

#include "core/service_port.hpp"

namespace kalemo::win32 {

// One listening socket as the table gives it: the address's bytes in network order.
struct ListenerRow {
    std::span<const std::uint8_t> address;  // 4 or 16 bytes
    std::uint16_t port;                     // host order
    unsigned long owner;
};

// Whether a socket bound to `address` takes connections to 127.0.0.1: 127.0.0.1 itself, every
// address, or their IPv6 forms.
bool takes_loopback(std::span<const std::uint8_t> address);

// The platform's PortHolderQuery.
std::optional<PortHolders> tcp_table_port_holders(std::uint16_t port, unsigned long child);

}  // namespace kalemo::win32
