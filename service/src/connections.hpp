// Who is behind each loopback connection, and how many connections each client holds: other
// programs of the computer, other accounts' included, may connect, and none may take them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace kalemo::service {

// A client holds at most this many connections; more are closed as they arrive.
inline constexpr std::size_t kMaxClientConnections = 256;
// A client's connections that wait for a request; a further one closes the one that waited longest.
inline constexpr std::size_t kMaxClientIdle = 64;

// The local account behind a loopback TCP connection (addresses and ports in host order) as
// "uid:N"; "" where the system does not tell, so such clients share one budget.
std::string peer_account(std::uint32_t local_address, unsigned short local_port, std::uint32_t remote_address,
                         unsigned short remote_port);

// Raises the soft limit of open descriptors to the hard one, so that the budgets above fit.
void raise_descriptor_limit();

class ConnectionBook {
public:
    // One open connection of a client, counted until it is destroyed.
    class Slot {
    public:
        Slot(ConnectionBook& book, std::string client) : book_(book), client_(std::move(client)) {}
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot();

        // The connection waits for a request; `close` ends it when its client has too many waiting.
        void idle(std::function<void()> close);
        void busy();
        const std::string& client() const { return client_; }

    private:
        friend class ConnectionBook;
        ConnectionBook& book_;
        std::string client_;
        std::optional<std::list<std::pair<Slot*, std::function<void()>>>::iterator> idle_;
    };

    // Nothing when the client already holds its most connections.
    std::shared_ptr<Slot> open(const std::string& client);

private:
    struct Client {
        std::size_t open = 0;
        std::list<std::pair<Slot*, std::function<void()>>> idle;  // the longest waiting first
    };
    std::unordered_map<std::string, Client> clients_;
};

}  // namespace kalemo::service
