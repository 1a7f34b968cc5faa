#include "os/windows/win32_port_table.hpp"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <array>
#include <vector>

namespace kalemo::win32 {
namespace {

// The whole table for one family; it can grow between the size question and the read.
std::optional<std::vector<unsigned char>> listener_table(ULONG family) {
    std::vector<unsigned char> buffer;
    DWORD size = 0;
    // The first call has no buffer and normally only learns the size. Each later one reads with
    // the size last reported, so the table may outgrow the buffer twice before the query gives up.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                                 TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == NO_ERROR && buffer.size() >= sizeof(DWORD)) return buffer;
        // Four zero bytes read as a table whose dwNumEntries is 0, so callers need no special
        // case.
        if (result == NO_ERROR) return std::vector<unsigned char>(sizeof(DWORD), 0);  // no rows at all
        if (result != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        buffer.resize(size);
    }
    return std::nullopt;
}

void count(const ListenerRow& row, std::uint16_t port, unsigned long child, PortHolders& holders) {
    if (row.port != port || !takes_loopback(row.address)) return;
    (child != 0 && row.owner == child ? holders.child : holders.others)++;
}

}  // namespace

bool takes_loopback(std::span<const std::uint8_t> address) {
    static constexpr std::array<std::uint8_t, 4> loopback{127, 0, 0, 1};
    const auto all_zero = [](std::span<const std::uint8_t> bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    };
    if (address.size() == 4) return all_zero(address) || std::equal(address.begin(), address.end(), loopback.begin());
    if (address.size() != 16) return false;
    if (all_zero(address)) return true;
    const auto v4 = address.subspan(12);
    return all_zero(address.first(10)) && address[10] == 0xff && address[11] == 0xff &&
           std::equal(v4.begin(), v4.end(), loopback.begin());
}

std::optional<PortHolders> tcp_table_port_holders(std::uint16_t port, unsigned long child) {
    PortHolders holders;
    const auto ipv4 = listener_table(AF_INET);
    if (!ipv4) return std::nullopt;
    const auto* table4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(ipv4->data());
    for (DWORD i = 0; i < table4->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table4->table[i];
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&row.dwLocalAddr);
        // The address already lies in memory in network order, but the port needs swapping: 8080
        // is 0x1F90, stored as 0x901F.
        count({{bytes, 4}, ntohs(static_cast<u_short>(row.dwLocalPort)), row.dwOwningPid}, port, child, holders);
    }
    // A system without IPv6 has no table for it.
    if (const auto ipv6 = listener_table(AF_INET6)) {
        const auto* table6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(ipv6->data());
        for (DWORD i = 0; i < table6->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = table6->table[i];
            count({{row.ucLocalAddr, 16}, ntohs(static_cast<u_short>(row.dwLocalPort)), row.dwOwningPid}, port, child,
                  holders);
        }
    }
    return holders;
}

}  // namespace kalemo::win32
