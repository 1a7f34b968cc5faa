// The network side: HTTP/1.1 and the room WebSockets on one loopback port, one thread.
#pragma once

#include <functional>
#include <string>

#include "service.hpp"

namespace kalemo::service {

struct ServerOptions {
    unsigned short port = 47821;
    long parent_pid = 0;  // 0: no parent to watch
};

// Runs until a stop signal arrives or the parent process has ended. `make_service` is called once
// the port is bound, with the hub the service sends room messages through. Returns the exit status.
int run_server(const ServerOptions& options, const std::function<Service&(Hub&, unsigned short)>& make_service);

}  // namespace kalemo::service
