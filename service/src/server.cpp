#include "server.hpp"

#include "connections.hpp"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(_WIN32)
#include <boost/asio/windows/object_handle.hpp>

#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace kalemo::service {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// The message being written counts too, so a socket that has 256 queued is dropped when the next
// one arrives.
constexpr std::size_t kMaxQueuedMessages = 256;
constexpr std::size_t kMaxDrainBytes = 64 * 1024 * 1024;  // a socket further behind than this is dropped

// NOTE: Boost's error_code::message() trips UBSan's vptr check in 1.81; the OS text is the same.
std::string describe(const beast::error_code& ec) {
#if defined(_WIN32)
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
#else
    return std::string(std::strerror(ec.value())) + " (os error " + std::to_string(ec.value()) + ")";
#endif
}

void log_line(std::string_view method, std::string_view target, unsigned status, std::size_t bytes) {
    // The path only: a query string is never logged, and no body ever is. A room's code is what a
    // phone needs to join it, so a room path is logged without it.
    auto path = target.substr(0, target.find('?'));
    if (path.starts_with("/ws/room/")) path = "/ws/room/";
    // The views are not null-terminated, so each is printed with its length. A target such as
    // "/a?b=1" comes out as "/a".
    std::fprintf(stderr, "kalemo-backend: %.*s %.*s %u %zu\n", static_cast<int>(method.size()), method.data(),
                 static_cast<int>(path.size()), path.data(), status, bytes);
}

class RoomSocket;

class RoomHub final : public Hub {
public:
    explicit RoomHub(net::io_context& io) : io_(io) {}

    std::size_t send(const std::string& room, std::string message) override;
    void end_room(const std::string& room, std::string last_message) override;
    std::size_t clients(const std::string& room) const override {
        const auto it = rooms_.find(room);
        return it == rooms_.end() ? 0 : it->second.size();
    }
    void after(std::chrono::milliseconds delay, std::function<void()> task) override {
        auto timer = std::make_shared<net::steady_timer>(io_, delay);
        // The handler holds the timer it waits on. Without that capture the timer would be
        // destroyed when after() returns, which cancels the wait, and the task would never run.
        timer->async_wait([timer, task = std::move(task)](beast::error_code ec) {
            if (!ec) task();
        });
    }

    void add(const std::string& room, std::shared_ptr<RoomSocket> socket) { rooms_[room].push_back(std::move(socket)); }
    // Does nothing when the room or the socket is already gone, which happens after end_room or
    // when both the read and the write of one socket fail. A room that becomes empty is erased, so
    // the table does not grow with old codes.
    void remove(const std::string& room, const RoomSocket* socket) {
        const auto it = rooms_.find(room);
        if (it == rooms_.end()) return;
        std::erase_if(it->second, [socket](const auto& s) { return s.get() == socket; });
        if (it->second.empty()) rooms_.erase(it);
    }

private:
    net::io_context& io_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<RoomSocket>>> rooms_;
};

class RoomSocket : public std::enable_shared_from_this<RoomSocket> {
public:
    RoomSocket(beast::tcp_stream&& stream, RoomHub& hub, std::string room, std::shared_ptr<ConnectionBook::Slot> slot)
        : ws_(std::move(stream)), hub_(hub), room_(std::move(room)), slot_(std::move(slot)) {}

    void start(http::request<http::string_body> request) {
        // The stream still carries the 30 s deadline that HttpSession set. It must go, because the
        // WebSocket layer has its own timeouts and the old deadline would cut a healthy
        // connection.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "kalemo-backend"); }));
        ws_.read_message_max(4096);  // the page sends nothing
        ws_.async_accept(request, beast::bind_front_handler(&RoomSocket::on_accept, shared_from_this()));
    }

    void send(std::shared_ptr<const std::string> message) {
        if (closing_) return;
        if (queue_.size() >= kMaxQueuedMessages) {
            // A reader this far behind is dropped. The front is being written: it stays until that
            // write completes, and the close follows it.
            queue_.erase(queue_.begin() + 1, queue_.end());
            finish();
            return;
        }
        queue_.push_back(std::move(message));
        // One write may be under way at a time. A queue of one means that none was, so it starts
        // here; otherwise the running write's handler goes on to this message.
        if (queue_.size() == 1) write_next();
    }

    // Sends what is queued, then closes.
    void finish() {
        if (closing_) return;
        // From here send() takes no more messages. With a write under way the close waits for the
        // queue to empty; write_next's handler then does it.
        closing_ = true;
        if (queue_.empty()) close();
    }

private:
    void on_accept(beast::error_code ec) {
        if (ec) return;
        log_line("WS", "/ws/room/", 101, 0);
        // The socket joins its room only after the handshake, so that no message is written before
        // the connection can carry one.
        hub_.add(room_, shared_from_this());
        read();
    }

    void read() {
        // A read is kept pending although the content is dropped: it is what answers pings and
        // close frames, and its error is how a departed page is noticed and taken out of the room.
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->hub_.remove(self->room_, self.get());
                return;
            }
            // Without this the buffer would keep every message received so far.
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }

    void write_next() {
        ws_.text(true);
        // The write refers to the bytes of the front message, so the front stays in the queue
        // until the handler runs.
        ws_.async_write(net::buffer(*queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                // After a failed write nothing more can be sent; the rest is dropped and the hub
                // lets go of the socket.
                self->queue_.clear();
                self->hub_.remove(self->room_, self.get());
                return;
            }
            self->queue_.pop_front();
            if (!self->queue_.empty()) {
                self->write_next();
            } else if (self->closing_) {
                self->close();
            }
        });
    }

    void close() {
        // The close handshake also ends the pending read with an error, and that handler removes
        // the socket from the hub.
        ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
    }

    websocket::stream<beast::tcp_stream> ws_;
    RoomHub& hub_;
    std::string room_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool closing_ = false;
    // The same slot as the HTTP session had, so the connection stays counted against its client
    // for as long as the WebSocket lives.
    std::shared_ptr<ConnectionBook::Slot> slot_;
};

std::size_t RoomHub::send(const std::string& room, std::string message) {
    const auto it = rooms_.find(room);
    if (it == rooms_.end()) return 0;
    // One copy of the text serves all the sockets; each queue holds a reference until its own
    // write is done.
    const auto shared = std::make_shared<const std::string>(std::move(message));
    const auto sockets = it->second;  // a send may drop a socket from the room
    for (const auto& s : sockets) s->send(shared);
    // Counts the sockets the message was passed to, including those that were closing or too far
    // behind to take it.
    return sockets.size();
}

void RoomHub::end_room(const std::string& room, std::string last_message) {
    const auto it = rooms_.find(room);
    if (it == rooms_.end()) return;
    // The sockets are taken out before anything is sent, so the room is already empty for
    // clients() and a later remove() from a socket finds nothing to do.
    const auto sockets = std::move(it->second);
    rooms_.erase(it);
    const auto shared = std::make_shared<const std::string>(std::move(last_message));
    for (const auto& s : sockets) {
        s->send(shared);
        // finish() comes after send(), so the last message is written before the close; in the
        // other order send() would refuse it.
        s->finish();
    }
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket&& socket, Service& service, RoomHub& hub, std::shared_ptr<ConnectionBook::Slot> slot)
        : stream_(std::move(socket)), service_(service), hub_(hub), slot_(std::move(slot)) {}

    void start() { read_header(); }

private:
    void read_header() {
        // A parser handles one message, so each request gets a new one. buffer_ is kept, as it may
        // already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        // The deadline is not renewed for the body or the reply: all of one exchange has to fit in
        // these 30 s, waiting time included, until the next read_header or drain sets a new one.
        stream_.expires_after(30s);
        // Waiting for a request: a client with too many such connections loses its oldest.
        slot_->idle([weak = weak_from_this()] {
            // The slot belongs to the session, so a shared pointer here would keep both alive in a
            // circle. Closing ends the pending read with an error that fail_read takes without a
            // reply.
            if (auto self = weak.lock()) self->stream_.close();
        });
        http::async_read_header(stream_, buffer_, *parser_,
                                beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
    }

    void on_header(beast::error_code ec, std::size_t) {
        // Comes before every branch, so that a connection with a request in hand is not the one
        // closed for waiting too long.
        slot_->busy();
        if (ec) return fail_read(ec);
        auto& req = parser_->get();
        const auto limit = body_limit(std::string_view(req.target().data(), req.target().size()));
        // A declared length over the limit is refused before any of the body is read. A chunked
        // body declares none; the parser's own limit stops it later, and fail_read turns that into
        // the same 413.
        if (req.payload_size() && *req.payload_size() > limit) return too_large();
        parser_->body_limit(limit);
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            // The client holds its body back until it gets this interim reply. It is sent after
            // the length check, so a body that is too large is not invited. The handler's copy of
            // `cont` keeps it alive during the write.
            auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
            http::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code wec, std::size_t) {
                if (wec) return;
                self->read_body();
            });
            return;
        }
        read_body();
    }

    void read_body() {
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
    }

    void fail_read(beast::error_code ec) {
        if (ec == http::error::body_limit) return too_large();
        // In these cases the client has left, was too slow, or was closed by us, so there is
        // nobody to answer.
        if (ec == http::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
            return;
        }
        Reply bad;
        bad.status = 400;
        bad.body = R"({"error":"İstek okunamadı."})";
        // The header may not have been understood, so the log gets placeholders. The connection is
        // not kept, since where the next request would begin is unknown.
        send(bad, "?", "?", false);
    }

    void too_large() {
        Reply r;
        r.status = 413;
        r.body = R"({"error":"İstek gövdesi çok büyük."})";
        const auto& req = parser_->get();
        send(r, std::string(req.method_string()), std::string(req.target()), false);
    }

    void on_read(beast::error_code ec, std::size_t) {
        if (ec) return fail_read(ec);
        auto req = parser_->release();
        Request request;
        request.method = std::string(req.method_string());
        request.target = std::string(req.target());
        request.host = std::string(req[http::field::host]);
        request.origin = std::string(req[http::field::origin]);
        request.content_type = std::string(req[http::field::content_type]);
        request.private_network_preflight = beast::iequals(req["Access-Control-Request-Private-Network"], "true");
        // Takes the account found when the connection was accepted, not anything the request says
        // about itself.
        request.client = slot_->client();

        if (websocket::is_upgrade(req)) {
            std::string room;
            // Either a refusal comes back, sent as a plain HTTP reply, or `room` is filled in and
            // the upgrade goes ahead.
            if (auto refusal = service_.admit_socket(request, room)) {
                return send(*refusal, "WS", request.target, false);
            }
            // The stream moves away, so this session must not read or write again. It starts
            // nothing more and ends with this handler.
            std::make_shared<RoomSocket>(std::move(stream_), hub_, room, slot_)->start(std::move(req));
            return;
        }
        request.body = std::move(req.body());
        // Runs to its end on the io thread: while a handler works, no other connection, timer or
        // room message moves.
        const Reply reply = service_.handle(request);
        send(reply, request.method, request.target, req.keep_alive());
    }

    void send(const Reply& reply, const std::string& method, const std::string& target, bool keep_alive) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(reply.status), 11);
        res->set(http::field::server, "kalemo-backend");
        if (!reply.content_type.empty()) res->set(http::field::content_type, reply.content_type);
        res->set(http::field::cache_control, "no-store");
        res->set("X-Content-Type-Options", "nosniff");
        for (const auto& [name, value] : reply.headers) res->set(name, value);
        res->body() = reply.body;
        res->keep_alive(keep_alive);
        // Sets Content-Length from the body, so it has to come after the body is in place.
        res->prepare_payload();
        log_line(method, target, reply.status, reply.body.size());
        // The write refers to the response until it completes; the handler's copy keeps it alive
        // and also tells whether to go on reading.
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec) return;
            if (!res->keep_alive()) {
                beast::error_code ignored;
                // Closes only the sending side: the client sees the end of the reply while drain()
                // can still take in what it is sending.
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                self->drain();
                return;
            }
            self->read_header();
        });
    }

    // NOTE: closing at once while the client still sends a refused body resets the connection, and the
    // client then never reads the reply; so the rest of the body is read and dropped for a while.
    void drain() {
        // Three things end the draining: more than 64 MiB read, an error or end of stream, or 5 s
        // without data, as each read renews that deadline. No new read is then pending, so the
        // session is destroyed and the socket closes.
        if (drained_ > kMaxDrainBytes) return;
        stream_.expires_after(5s);
        drain_buffer_.resize(64 * 1024);
        stream_.async_read_some(net::buffer(drain_buffer_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (!ec) self->drain();
                                });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::vector<char> drain_buffer_;
    std::size_t drained_ = 0;
    std::optional<http::request_parser<http::string_body>> parser_;
    Service& service_;
    RoomHub& hub_;
    std::shared_ptr<ConnectionBook::Slot> slot_;
};

// The client behind a connection: its local account where the system tells.
std::string client_of(const tcp::socket& socket) {
    beast::error_code ec;
    const auto local = socket.local_endpoint(ec);
    if (ec) return "";
    const auto remote = socket.remote_endpoint(ec);
    // The remote address can fail when the client has already left. Such connections get the empty
    // name and share one budget.
    if (ec || !local.address().is_v4() || !remote.address().is_v4()) return "";
    return peer_account(local.address().to_v4().to_uint(), local.port(), remote.address().to_v4().to_uint(),
                        remote.port());
}

void accept_loop(tcp::acceptor& acceptor, net::steady_timer& backoff, Service& service, RoomHub& hub,
                 ConnectionBook& book) {
    acceptor.async_accept([&acceptor, &backoff, &service, &hub, &book](beast::error_code ec, tcp::socket socket) {
        // A cancelled accept ends the loop; starting another would go against the cancellation.
        if (ec == net::error::operation_aborted) return;
        if (!ec) {
            // A client over its budget is closed at once: it cannot take the descriptors of others.
            if (auto slot = book.open(client_of(socket))) {
                std::make_shared<HttpSession>(std::move(socket), service, hub, std::move(slot))->start();
            }
            // Runs for refused connections too. Their socket has no owner but this handler, so it
            // closes when the handler returns.
            accept_loop(acceptor, backoff, service, hub, book);
            return;
        }
        // NOTE: out of file descriptors the next accept fails at once; retrying at once would spin.
        std::fprintf(stderr, "kalemo-backend: baglanti kabul edilemedi: %s\n", describe(ec).c_str());
        backoff.expires_after(100ms);
        backoff.async_wait([&acceptor, &backoff, &service, &hub, &book](beast::error_code wait_ec) {
            if (!wait_ec) accept_loop(acceptor, backoff, service, hub, book);
        });
    });
}

#if defined(_WIN32)
struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::uint64_t created_at(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    // Joins the two halves into one number that can be compared; 0 stands for a time that could
    // not be read.
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// A handle that is signalled when the parent ends, or nothing when the parent has already ended.
// NOTE: an id whose process ended may already name a newer one; a parent started after us is not ours.
std::optional<UniqueHandle> open_parent(long parent_pid, bool& gone) {
    gone = false;
    UniqueHandle parent(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(parent_pid)));
    if (!parent) {
        const DWORD error = GetLastError();
        // Windows gives this error for an id that no process has. With any other, such as access
        // denied, the parent may well be running, so the service goes on without watching it.
        gone = error == ERROR_INVALID_PARAMETER;
        if (!gone)
            std::fprintf(stderr, "kalemo-backend: ust surec %ld izlenemiyor (os error %lu)\n", parent_pid, error);
        return std::nullopt;
    }
    const auto parent_created = created_at(parent.get());
    if (parent_created != 0 && parent_created > created_at(GetCurrentProcess())) {
        gone = true;
        return std::nullopt;
    }
    return parent;
}
#else
bool parent_gone(long parent_pid, long parent_at_start) {
    // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH counts as
    // gone: EPERM means that it exists under another account.
    if (kill(static_cast<pid_t>(parent_pid), 0) != 0 && errno == ESRCH) return true;
    // NOTE: a parent that ended may leave its id to an unrelated process; when it was our real parent,
    // being re-parented tells the truth first.
    return parent_at_start == parent_pid && getppid() != parent_pid;
}

void watch_parent(net::steady_timer& timer, long parent_pid, long parent_at_start, net::io_context& io) {
    timer.expires_after(500ms);
    timer.async_wait([&timer, parent_pid, parent_at_start, &io](beast::error_code ec) {
        if (ec) return;
        if (parent_gone(parent_pid, parent_at_start)) {
            std::fprintf(stderr, "kalemo-backend: ust surec %ld sona erdi, cikiliyor\n", parent_pid);
            io.stop();
            return;
        }
        // Each wait sets up the next, so the parent's end is noticed about half a second after it
        // happens at the latest, unless a handler is holding the thread.
        watch_parent(timer, parent_pid, parent_at_start, io);
    });
}
#endif

}  // namespace

int run_server(const ServerOptions& options, const std::function<Service&(Hub&, unsigned short)>& make_service) {
    raise_descriptor_limit();
    // Before the io context: the connections its pending handlers hold are counted in it to the end.
    ConnectionBook book;
    net::io_context io(1);
    tcp::acceptor acceptor(io);
    beast::error_code ec;
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), options.port);
    acceptor.open(endpoint.protocol(), ec);
#if defined(_WIN32)
    // NOTE: on Windows SO_REUSEADDR would let another socket bind the same port beside ours and take
    // its connections; exclusive use refuses that.
    using exclusive_address_use = net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    if (!ec) acceptor.set_option(exclusive_address_use(true), ec);
#else
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(endpoint, ec);
    // NOTE: a program restarted at once starts its service while the previous one, told to stop
    // without being waited for, may still hold the port for a moment.
    for (int attempt = 0; ec == net::error::address_in_use && attempt < 50; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The old error has to be cleared, and bind then sets the new result. After 50 tries,
        // about 5 s, the last error is reported below; any other error ends the loop at once.
        ec = {};
        acceptor.bind(endpoint, ec);
    }
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        std::fprintf(stderr, "kalemo-backend: 127.0.0.1:%u dinlenemiyor: %s\n", options.port, describe(ec).c_str());
        return 1;
    }
    // Read back from the socket, because with port 0 in the options the system picks the port.
    const auto port = acceptor.local_endpoint().port();

    RoomHub hub(io);
    Service& service = make_service(hub, port);
    // The port is already listening, but nothing is accepted until the service has started;
    // clients that connect in between wait in the backlog.
    service.start();
    net::steady_timer accept_backoff(io);
    accept_loop(acceptor, accept_backoff, service, hub, book);

    net::signal_set signals(io, SIGINT, SIGTERM);
    // Stopping makes run() return without waiting for replies or messages that are still being
    // written.
    signals.async_wait([&io](beast::error_code, int) { io.stop(); });

#if defined(_WIN32)
    std::optional<net::windows::object_handle> parent_watch;
    if (options.parent_pid > 0) {
        bool gone = false;
        if (auto parent = open_parent(options.parent_pid, gone)) {
            // The watch takes over the handle and closes it, so the owner here has to release it
            // or it would be closed twice.
            parent_watch.emplace(io, parent->release());
            parent_watch->async_wait([&io, pid = options.parent_pid](beast::error_code wait_ec) {
                if (wait_ec) return;
                std::fprintf(stderr, "kalemo-backend: ust surec %ld sona erdi, cikiliyor\n", pid);
                io.stop();
            });
        } else if (gone) {
            std::fprintf(stderr, "kalemo-backend: ust surec %ld sona erdi, cikiliyor\n", options.parent_pid);
            return 0;
        }
    }
#else
    net::steady_timer parent_timer(io);
    // The parent at the start is remembered: only when it is the process to watch does a later
    // change of parent count as its end.
    if (options.parent_pid > 0) watch_parent(parent_timer, options.parent_pid, static_cast<long>(getppid()), io);
#endif

    std::printf("kalemo-backend listening on 127.0.0.1:%u\n", port);
    // Output to a pipe is buffered, so without the flush a program reading this line might not see
    // it while the service runs.
    std::fflush(stdout);
    io.run();
    return 0;
}

}  // namespace kalemo::service
