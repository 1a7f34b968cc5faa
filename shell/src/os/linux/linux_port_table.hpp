#pragma once
// Who listens on a port, from the kernel's socket tables in /proc/net and the open files of the
// child in /proc/<pid>/fd: a socket is the child's when one of its descriptors names the socket's inode.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/service_port.hpp"

namespace kalemo::linux_os {

// The inodes of the listening sockets in one table (the text of /proc/net/tcp or tcp6) that take
// connections to 127.0.0.1:`port`: bound to 127.0.0.1, to every address, or to their IPv6 forms.
std::vector<unsigned long> loopback_listeners(std::string_view table, std::uint16_t port);

// The platform's PortHolderQuery.
std::optional<PortHolders> proc_port_holders(std::uint16_t port, unsigned long child);

}  // namespace kalemo::linux_os
