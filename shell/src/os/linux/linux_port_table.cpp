#include "os/linux/linux_port_table.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace kalemo::linux_os {
namespace {

constexpr std::string_view listen_state = "0A";

// The whole text has to be hexadecimal and fit 32 bits: "1F90" gives 8080, while an empty text or
// "1F9G" gives nothing, since parsing must stop exactly at the end.
std::optional<std::uint32_t> hex_word(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// NOTE: the kernel prints each 32-bit word of an address as the number its bytes make in this
// machine's order, so the words are compared with what the address's bytes read as here.
std::uint32_t word_of(std::array<unsigned char, 4> bytes) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data(), sizeof word);
    return word;
}

bool takes_loopback(std::string_view address) {
    const std::uint32_t loopback = word_of({127, 0, 0, 1});
    // Eight digits are an IPv4 address, 32 an IPv6 one; zero is the wildcard address.
    if (address.size() == 8) {
        const auto word = hex_word(address);
        return word && (*word == 0 || *word == loopback);
    }
    if (address.size() != 32) return false;
    std::array<std::uint32_t, 4> words{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto word = hex_word(address.substr(i * 8, 8));
        if (!word) return false;
        words[i] = *word;
    }
    if (words[0] != 0 || words[1] != 0) return false;
    const bool any = words[2] == 0 && words[3] == 0;
    const bool mapped = words[2] == word_of({0, 0, 0xff, 0xff}) && (words[3] == 0 || words[3] == loopback);
    return any || mapped;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::set<unsigned long> socket_inodes_of(unsigned long pid) {
    std::set<unsigned long> inodes;
    std::error_code error;
    const auto folder = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
    // With the error code, a folder that cannot be opened yields no entries, so a child that has
    // ended gives an empty set.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // A descriptor closed since the listing fails to resolve and is passed over, as are files
        // and pipes.
        if (error || !target.starts_with("socket:[") || !target.ends_with("]")) continue;
        unsigned long inode = 0;
        const char* first = target.data() + 8;
        // For "socket:[12345]" the start skips the eight characters of the prefix and the end
        // leaves out the bracket, which gives 12345.
        if (std::from_chars(first, target.data() + target.size() - 1, inode).ec == std::errc()) inodes.insert(inode);
    }
    return inodes;
}

}  // namespace

std::vector<unsigned long> loopback_listeners(std::string_view table, std::uint16_t port) {
    std::vector<unsigned long> inodes;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // Reading goes as far as the inode, the tenth column; whatever follows it is ignored, and
        // a shorter row is dropped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (state != listen_state) continue;
        const auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        // Unlike the address, the port is printed as a plain number, so it needs no byte-order
        // handling: "0100007F:1F90" is port 8080.
        const auto local_port = hex_word(std::string_view(local).substr(colon + 1));
        if (!local_port || *local_port != port || !takes_loopback(std::string_view(local).substr(0, colon))) continue;
        unsigned long number = 0;
        if (std::from_chars(inode.data(), inode.data() + inode.size(), number).ec == std::errc())
            inodes.push_back(number);
    }
    return inodes;
}

std::optional<PortHolders> proc_port_holders(std::uint16_t port, unsigned long child) {
    const auto ipv4 = read_file("/proc/net/tcp");
    // Nothing means the holders are unknown, which differs from the zero counts returned when no
    // socket listens.
    if (!ipv4) return std::nullopt;
    std::vector<unsigned long> listeners = loopback_listeners(*ipv4, port);
    // A system without IPv6 has no tcp6 table.
    if (const auto ipv6 = read_file("/proc/net/tcp6")) {
        const auto more = loopback_listeners(*ipv6, port);
        listeners.insert(listeners.end(), more.begin(), more.end());
    }
    PortHolders holders;
    if (listeners.empty()) return holders;
    // A child of 0 means there is none, and every listener then counts as another's.
    const std::set<unsigned long> own = child ? socket_inodes_of(child) : std::set<unsigned long>{};
    // The conditional picks the counter itself, not a copy, so the increment lands in `holders`.
    for (unsigned long inode : listeners) (own.count(inode) ? holders.child : holders.others)++;
    return holders;
}

}  // namespace kalemo::linux_os
