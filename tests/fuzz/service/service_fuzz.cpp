// libFuzzer target: the stand-in service's HTTP and room WebSockets, run in this process and spoken
// to over loopback as any local program could.
// Input: a first byte, then bytes. Even first byte: the bytes are sent as they are on one HTTP
// connection (request lines, headers, bodies, every endpoint's JSON, uploads, upgrades). Odd first
// byte: a room socket is opened on a second service, the bytes up to a line "#" are sent on it as
// client frames, and the rest is dictated into the room as a transcript.
// What must hold: the service answers the first whole request, never more answers than requests
// (and one refusal of what it could not read), every answer is well-formed HTTP whose JSON parses
// and whose refusals say why; a request from a foreign origin gets a refusal without data or a
// grant of access; what a room socket receives is well-formed frames of JSON messages, the
// dictated text among them, whole, while the socket stays open (the socket stops sending only once
// it came, or the service closed).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server.hpp"
#include "service.hpp"
#include "store.hpp"

namespace {

namespace http = boost::beast::http;
using json = nlohmann::json;
using namespace kalemo::service;

// Printed on standard output: the service's own request lines on standard error are muted.
[[noreturn]] void fail(const std::string& what) {
    std::printf("service_fuzz: %s\n", what.c_str());
    std::fflush(stdout);
    __builtin_trap();
}

struct Running {
    unsigned short port = 0;
    std::string room;
};

// A service on a free port, on a thread of its own for the rest of the process.
Running start_service() {
    std::mutex lock;
    std::condition_variable ready;
    std::optional<unsigned short> port;
    std::thread([&] {
        Store store(":memory:");
        std::unique_ptr<Service> service;
        ServerOptions options;
        options.port = 0;
        run_server(options, [&](Hub& hub, unsigned short p) -> Service& {
            Config config;
            config.port = p;
            config.sim = true;
            service = std::make_unique<Service>(store, hub, config);
            std::lock_guard guard(lock);
            port = p;
            ready.notify_all();
            return *service;
        });
        fail("a service stopped");
    }).detach();
    std::unique_lock guard(lock);
    ready.wait(guard, [&] { return port.has_value(); });
    return {*port, ""};
}

// NOTE: libFuzzer's alarm for -timeout (SIGALRM every timeout/2+1 s, without SA_RESTART) lands on
// whichever thread it finds, often this one in a blocking call; such a call fails with EINTR and is
// not an answer of the service, so it is made again.
int connect_to(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0) fail("cannot connect");
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (errno != EINTR) fail("cannot connect");
    // An interrupted connect goes on by itself: its end is the socket's becoming writable.
    pollfd writable{fd, POLLOUT, 0};
    while (poll(&writable, 1, -1) < 0) {
        if (errno != EINTR) fail("cannot connect");
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) fail("cannot connect");
    return fd;
}

void send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the service closed: what it answered is still read
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Everything the service sends until it closes, or until `enough` says the answer is complete.
template <typename Enough>
std::string read_until(int fd, Enough enough) {
    std::string got;
    char chunk[65536];
    while (!enough(got)) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

std::string round_trip(unsigned short port, std::string_view request) {
    const int fd = connect_to(port);
    send_all(fd, request);
    shutdown(fd, SHUT_WR);
    std::string got = read_until(fd, [](const std::string&) { return false; });
    close(fd);
    return got;
}

struct SeenRequest {
    bool foreign = false;
    bool keep_alive = true;
};

bool foreign_origin(std::string_view origin, unsigned short port) {
    const std::string p = std::to_string(port);
    return !origin.empty() && origin != "kalemo://localhost" && origin != "http://127.0.0.1:" + p &&
           origin != "http://localhost:" + p;
}

// The whole requests in what was sent, read as the service reads them.
std::vector<SeenRequest> whole_requests(std::string_view sent, unsigned short port) {
    std::vector<SeenRequest> seen;
    while (!sent.empty()) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(16 * 1024);
        parser.eager(false);
        boost::beast::error_code ec;
        std::size_t used = parser.put(boost::asio::buffer(sent.data(), sent.size()), ec);
        if (ec || !parser.is_header_done()) break;
        const auto& header = parser.get();
        const auto target = std::string_view(header.target().data(), header.target().size());
        parser.body_limit(body_limit(target));
        parser.eager(true);
        sent.remove_prefix(used);
        while (!ec && !parser.is_done() && !sent.empty()) {
            used = parser.put(boost::asio::buffer(sent.data(), sent.size()), ec);
            sent.remove_prefix(used);
            if (used == 0) break;
        }
        if (ec || !parser.is_done()) break;
        const auto& request = parser.get();
        seen.push_back({foreign_origin(std::string_view(request[http::field::origin].data(), request[http::field::origin].size()), port),
                        request.keep_alive()});
        if (!request.keep_alive()) break;
    }
    return seen;
}

void check_http(std::string_view sent, std::string_view answered, unsigned short port) {
    const auto requests = whole_requests(sent, port);
    std::size_t finals = 0;
    while (!answered.empty()) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(boost::none);
        parser.eager(true);
        boost::beast::error_code ec;
        std::size_t used = 0;
        do {
            const std::size_t n = parser.put(boost::asio::buffer(answered.data() + used, answered.size() - used), ec);
            used += n;
            if (n == 0 && !ec) break;
        } while (!ec && !parser.is_done() && used < answered.size());
        if (!parser.is_done() && parser.is_header_done() && !ec) parser.put_eof(ec);
        if (ec || !parser.is_done()) fail("an answer that is not well-formed HTTP (" + std::to_string(ec.value()) + ")");
        answered.remove_prefix(used);
        const auto& response = parser.get();
        const unsigned status = response.result_int();
        if (status == 100) continue;
        const std::size_t index = finals++;
        if (index > requests.size()) fail("more answers than requests");
        const bool foreign = index < requests.size() && requests[index].foreign;
        if (status == 101) {
            if (foreign) fail("a room socket for a foreign origin");
            return;  // the rest is the socket's
        }
        const auto type = response[http::field::content_type];
        json body;
        if (type.starts_with("application/json")) {
            body = json::parse(response.body(), nullptr, false);
            if (body.is_discarded()) fail("an answer whose JSON does not parse");
        }
        if (status >= 400 && !(body.is_object() && body.contains("error") && body["error"].is_string())) {
            fail("a refusal without its reason: " + std::to_string(status));
        }
        if (foreign) {
            if (status != 400 && status != 403 && status != 413 && status != 421) {
                fail("a foreign origin was answered " + std::to_string(status));
            }
            if (response.count("Access-Control-Allow-Origin")) fail("a foreign origin was granted access");
            if (body.size() != 1) fail("a foreign origin got data");
        }
    }
    if (!requests.empty() && finals == 0) fail("a whole request without an answer");
}

// Room socket frames from the service: unmasked, each text message a JSON object with a type.
// `closed` tells whether the service closed the socket by the protocol (the client's close, or frames
// it refused), after which nothing more is owed to it.
std::vector<json> server_messages(std::string_view got, bool& closed) {
    std::vector<json> messages;
    std::string text;
    closed = false;
    while (got.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(got[0]);
        const auto b1 = static_cast<unsigned char>(got[1]);
        if (closed) fail("a frame after the close");
        if (b1 & 0x80) fail("a masked frame from the service");
        std::uint64_t length = b1 & 0x7f;
        std::size_t offset = 2;
        if (length == 126 || length == 127) {
            const std::size_t bytes = length == 126 ? 2 : 8;
            if (got.size() < 2 + bytes) break;
            length = 0;
            for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | static_cast<unsigned char>(got[2 + i]);
            offset += bytes;
        }
        if (got.size() - offset < length) break;
        const std::string_view payload = got.substr(offset, length);
        got.remove_prefix(offset + length);
        const unsigned opcode = b0 & 0x0f;
        if (opcode == 1 || opcode == 0) {
            text += payload;
            if (b0 & 0x80) {
                auto message = json::parse(text, nullptr, false);
                if (!message.is_object() || !message.contains("type")) fail("a room message that is not a typed JSON object");
                messages.push_back(std::move(message));
                text.clear();
            }
        } else if (opcode == 8) {
            closed = true;
        } else if (opcode != 9 && opcode != 10) {
            fail("a frame of an unknown kind from the service");
        }
    }
    return messages;
}

std::string upgrade_request(const std::string& room) {
    return "GET /ws/room/" + room + "/ HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: kalemo://localhost\r\n"
           "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

std::string post(std::string_view path, const std::string& body) {
    return std::string("POST ") + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void room_socket(Running& rooms, std::string_view frames, std::string_view dictated) {
    if (rooms.room.empty()) {
        const std::string created = round_trip(rooms.port, post("/api/pair/create/", ""));
        const auto at = created.find("\"room_code\":\"");
        if (at == std::string::npos) fail("no room");
        rooms.room = created.substr(at + 13, 6);
    }
    const int fd = connect_to(rooms.port);
    send_all(fd, upgrade_request(rooms.room));
    const std::string handshake = read_until(fd, [](const std::string& got) { return got.find("\r\n\r\n") != std::string::npos; });
    if (!handshake.starts_with("HTTP/1.1 101")) fail("the room socket was refused: " + handshake.substr(0, 40));
    std::string rest = handshake.substr(handshake.find("\r\n\r\n") + 4);
    send_all(fd, frames);

    const std::string text = json(std::string(dictated)).dump(-1, ' ', false, json::error_handler_t::replace);
    const std::string sent = round_trip(rooms.port, post("/sim/transcript/", json{{"text", json::parse(text)}}.dump()));
    if (!sent.starts_with("HTTP/1.1 200")) fail("a dictation was refused: " + sent.substr(0, 60));
    const bool reached = sent.find("\"clients\":1") != std::string::npos;
    const std::string expected = json::parse(text).get<std::string>();
    const auto heard_in = [&expected](const std::vector<json>& messages) {
        for (const auto& m : messages) {
            if (m["type"] == "transcript" && m.value("text", "") == expected) return true;
        }
        return false;
    };

    // A dictation the room took for this socket is owed to it while the socket is open, so the
    // socket stays open until the dictation has come whole, the service closed by the protocol, or
    // the service dropped the connection. Only then does it stop sending.
    // NOTE: stopping sending earlier would end what is checked: the service reads the end of what a
    // client sends as the connection's end (a half-close and a close look the same to it, and a
    // WebSocket client never half-closes; the page and the phone close with a Close frame), so a
    // dictation long enough to go out in several frames is rightly cut short by it.
    if (reached) {
        const std::string more = read_until(fd, [&](const std::string& got) {
            bool closed = false;
            return heard_in(server_messages(rest + got, closed)) || closed;
        });
        rest += more;
    }
    // The service ends the socket once it has read all that was sent.
    shutdown(fd, SHUT_WR);
    rest += read_until(fd, [](const std::string&) { return false; });
    close(fd);
    bool closed = false;
    const auto messages = server_messages(rest, closed);
    if (reached && !closed && !heard_in(messages)) fail("a dictation the open socket never received");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One service for the HTTP doors, another whose only guest is this room socket, so that the
    // wrong room codes of the first never lock the socket out.
    static Running doors = start_service();
    static Running rooms = start_service();
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        const std::string answered = round_trip(doors.port, input);
        check_http(input, answered, doors.port);
        return 0;
    }
    const std::size_t split = input.find("\n#\n");
    room_socket(rooms, input.substr(0, split), split == std::string_view::npos ? "" : input.substr(split + 3));
    return 0;
}
