#pragma once
// What the update flow needs from the operating system: an HTTPS client and a way to start an
// installer package. Every rule about what to ask, what to accept and in which order stays in the core.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalemo::update {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// How long one exchange may last in all, and with no byte arriving; zero: no limit. A transfer
// past either fails with the client's description.
struct Deadlines {
    std::chrono::seconds total{0};
    std::chrono::seconds stall{0};
};

// Receives one response as it arrives. Returning false from either call aborts the transfer.
class HttpBodySink {
public:
    virtual ~HttpBodySink() = default;
    Deadlines deadlines;
    // Once, before the body: the final status and the Content-Length, when the server sent one.
    virtual bool on_response(int status, std::optional<std::uint64_t> content_length) = 0;
    virtual bool on_chunk(const char* data, std::size_t size) = 0;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // A GET over https with certificates and host names verified; redirects only to https.
    // Gives the client's description of the failure when the exchange could not be completed
    // (unreachable, TLS failure, aborted by the sink); empty when the whole response was received.
    virtual std::optional<std::string> get(const std::string& url, const HttpHeaders& headers,
                                           HttpBodySink& sink) = 0;

    // From any thread: every transfer, running or to come, ends at once with a failure. The
    // program is closing and nobody is left to wait for them.
    virtual void cancel() = 0;
};

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // Starts the verified package as this platform's installer, unattended and told to start the
    // program again when done, detached from this process. Gives the OS's error text on failure.
    virtual std::optional<std::string> launch(const std::filesystem::path& package) = 0;
};

}  // namespace kalemo::update
