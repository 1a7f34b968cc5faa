// The service's contract: every HTTP request of the page and of the simulation controls, the
// admission of room WebSockets, and the simulated state (room, phone, model, relay, graphics card).
// Transport-free: the server hands in parsed requests and carries out the replies; it also
// implements Hub, through which rooms receive their messages and delayed work is scheduled.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store.hpp"

namespace kalemo::service {

struct Request {
    std::string method;
    std::string target;
    std::string host;    // empty when the request carried none
    std::string origin;  // empty when the request carried none
    std::string content_type;
    bool private_network_preflight = false;
    std::string body;
    // Who connected: the local account where the system tells (Linux), else one shared name. Limits
    // on guessing are kept per client.
    std::string client;
};

struct Reply {
    unsigned status = 200;
    std::string content_type = "application/json; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class Hub {
public:
    virtual ~Hub() = default;
    // Sends a text message to every socket of the room; returns how many sockets it reached.
    virtual std::size_t send(const std::string& room, std::string message) = 0;
    // Sends a last message to the room's sockets, then closes them.
    virtual void end_room(const std::string& room, std::string last_message) = 0;
    virtual std::size_t clients(const std::string& room) const = 0;
    virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

struct ModelState {
    std::string status = "ready";
    long long downloaded = 1'600'000'000;
    long long total = 1'600'000'000;
    std::string neden;
};

struct RelayState {
    std::string durum = "bagli";
    std::string neden;
    std::string detay;
};

struct GpuState {
    bool reported = true;  // false: the status reply carries no graphics part
    bool kart = false;
    bool kullaniliyor = false;
    std::string hata;
    std::string paket;
    long long indirilen = 0;
    long long toplam = 645'000'000;
    bool fail_download = false;  // a package download ends in "hata"
};

struct Config {
    unsigned short port = 47821;
    std::vector<std::string> extra_origins;
    bool sim = false;  // serve the simulation controls under /sim/
    std::string relay_url = "https://relay.kalemo.com.tr";
    ModelState model;
    bool model_download = false;  // walk the model through a download at start
    RelayState relay;
    GpuState gpu;
};

// Largest body accepted for a request target; larger bodies get 413 unread.
std::size_t body_limit(std::string_view target);

class Service {
public:
    Service(Store& store, Hub& hub, Config config);

    void set_port(unsigned short port) { config_.port = port; }
    void start();  // begins the walks asked for at start-up

    Reply handle(const Request& request);
    // The room a WebSocket upgrade may join, or the refusal to send instead.
    std::optional<Reply> admit_socket(const Request& request, std::string& room);

private:
    Reply route(const Request& request, std::string_view path);
    Reply status_reply();
    Reply pair_create(const Request& request);
    Reply mikrofon(const Request& request);
    Reply settings_get();
    Reply settings_post(const Request& request);
    Reply copy(const Request& request);
    Reply report(const Request& request);
    Reply templates_get();
    Reply templates_post(const Request& request);
    Reply templates_delete(std::string_view id);
    Reply bildirim(const Request& request);
    Reply gpu_indir(const Request& request);
    Reply sim(const Request& request, std::string_view path);

    bool origin_allowed(std::string_view origin) const;
    bool host_allowed(std::string_view host) const;
    void walk_model(long long total, int steps, std::chrono::milliseconds interval, std::string fail_neden);
    void walk_gpu();

    Store& store_;
    Hub& hub_;
    Config config_;
    ModelState model_;
    RelayState relay_;
    GpuState gpu_;
    std::string room_;
    // Returned with the room to the page that made it, and asked for to end it.
    std::string room_token_;
    // The times of each client's refused room codes within the last window.
    std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> failed_joins_;
    bool phone_joined_ = false;
    std::size_t next_dictation_ = 0;
    unsigned model_walk_ = 0;  // a newer walk or a set state ends the older walk
    unsigned gpu_walk_ = 0;
};

std::string_view sim_page_html();

}  // namespace kalemo::service
