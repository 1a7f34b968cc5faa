/*
 * Judges the port from holder counts, letting any outside holder outweigh the child.
 */
#include "core/service_port.hpp"

namespace kalemo {

PortVerdict port_verdict(const std::optional<PortHolders>& holders) {
    if (!holders || holders->others > 0) return PortVerdict::foreign;
    return holders->child > 0 ? PortVerdict::ours : PortVerdict::free;
}

}  // namespace kalemo
