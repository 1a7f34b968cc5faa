/*
 * Asks the kernel which account owns the far end of a loopback connection, and keeps a count of
 * open and waiting connections for each client name. ConnectionBook::open hands out a Slot, whose
 * idle and busy calls move it in and out of the client's waiting list and whose destructor gives
 * the place back. Slots refer to the book's table, so the book must outlive them. There is no
 * lock: all calls belong on one thread.
 */
#include "connections.hpp"

#if defined(__linux__)
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#endif

namespace kalemo::service {

#if defined(__linux__)
// The kernel's socket table tells the owner of the other end: the peer's socket has our remote
// address as its source and our local address as its destination.
std::string peer_account(std::uint32_t local_address, unsigned short local_port, std::uint32_t remote_address,
                         unsigned short remote_port) {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return "";
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    // For a service on port 8000 and a client on port 50000, the source is 50000 and the
    // destination 8000. The arguments come in host order and the kernel wants network order.
    message.request.id.idiag_sport = htons(remote_port);
    message.request.id.idiag_dport = htons(local_port);
    message.request.id.idiag_src[0] = htonl(remote_address);
    message.request.id.idiag_dst[0] = htonl(local_address);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::string account;
    if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char reply[8192];
        const ssize_t got = recv(fd, reply, sizeof reply, 0);
        const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
        // An error answer has another message type and leaves the account empty.
        if (got >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
            inet_diag_msg found{};
            std::memcpy(&found, NLMSG_DATA(header), sizeof found);
            account = "uid:" + std::to_string(found.idiag_uid);
        }
    }
    close(fd);
    return account;
}

void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}
#else
// NOTE: Windows names the process at the other end (GetExtendedTcpTable), not an account; the
// clients there share one budget.
std::string peer_account(std::uint32_t, unsigned short, std::uint32_t, unsigned short) { return ""; }
void raise_descriptor_limit() {}
#endif

ConnectionBook::Slot::~Slot() {
    // The slot must leave the waiting list first: erasing the client destroys that list, and idle_
    // would then point into nothing.
    busy();
    auto it = book_.clients_.find(client_);
    if (it != book_.clients_.end() && --it->second.open == 0) book_.clients_.erase(it);
}

void ConnectionBook::Slot::idle(std::function<void()> close) {
    busy();
    auto& client = book_.clients_[client_];
    idle_ = client.idle.insert(client.idle.end(), {this, std::move(close)});
    if (client.idle.size() > kMaxClientIdle) {
        auto oldest = std::move(client.idle.front());
        client.idle.pop_front();
        // The oldest slot forgets its place before its close runs, so that its later busy() does
        // not erase an entry that is already gone.
        oldest.first->idle_.reset();
        oldest.second();
    }
}

void ConnectionBook::Slot::busy() {
    if (!idle_) return;
    book_.clients_[client_].idle.erase(*idle_);
    idle_.reset();
}

std::shared_ptr<ConnectionBook::Slot> ConnectionBook::open(const std::string& client) {
    auto& entry = clients_[client];
    // A refused client has 256 slots open, so its entry is never a leftover without connections.
    if (entry.open >= kMaxClientConnections) return nullptr;
    ++entry.open;
    return std::make_shared<Slot>(*this, client);
}

}  // namespace kalemo::service
