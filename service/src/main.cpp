// kalemo-backend: the stand-in local service. Started by the desktop shell without arguments;
// the flags below and KALEMO_SIMULASYON serve development, demos and tests.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <cwchar>
#else
#include <sys/stat.h>
#endif

#include "server.hpp"
#include "service.hpp"
#include "store.hpp"

namespace {

using namespace kalemo::service;

constexpr const char* kUsage = R"(usage: kalemo-backend [options]
  --port N               listen on 127.0.0.1:N (default 47821; 0 picks a free port)
  --data-dir DIR         keep the database in DIR (default: the per-user data folder)
  --allow-origin ORIGIN  also accept requests and sockets from this page origin (repeatable)
  --relay-url URL        relay address carried in the pairing link
  --model STATE          ready (default), preparing, downloading (walks to ready), error:NEDEN
  --relay STATE          ok (default) or a failure reason such as dns, proxy, koptu
  --gpu STATE            none (default), absent, card, card-failing, active
Exits by itself soon after the process named by KALEMO_PARENT_PID has ended.
KALEMO_SIMULASYON=1 serves the simulation controls and the phone simulator under /sim/.
)";

// Exits with status 2 and never returns, so callers may use a checked value straight after it
// without an else.
[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "kalemo-backend: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// The whole text must be the number: "80x", "+80", " 80" and an empty text all give nothing. A
// number too large for long is reported through ec and refused as well.
std::optional<long> parse_number(std::string_view text, long low, long high) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

std::filesystem::path default_data_dir() {
#if defined(_WIN32)
    // NOTE: the wide variable, so that a user name outside the ANSI code page still makes a path.
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && *local) {
        return std::filesystem::path(local) / "Kalemo" / "backend";
    }
#else
    // Only an absolute path counts; a relative or empty XDG_DATA_HOME falls through to HOME, as if
    // it were unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return std::filesystem::path(xdg) / "com.kalemo.desktop" / "backend";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "com.kalemo.desktop" / "backend";
    }
#endif
    // Last resort when the environment names no folder; the data then depends on where the program
    // was started.
    return std::filesystem::current_path() / "kalemo-backend-data";
}

// u8string() yields char8_t, which the printf family does not take, so the bytes are copied into a
// plain string. On Windows this also converts from the wide path.
std::string printable(const std::filesystem::path& path) {
    const auto utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

struct Options {
    ServerOptions server;
    std::filesystem::path data_dir;
    Config config;
};

// Flags come in pairs with their value, apart from help, which is tested first because it takes
// none. The next argument is consumed whatever it looks like, so "--port --model" ends as a bad
// port. Repeating --allow-origin adds another origin.
Options parse(int argc, char** argv) {
    Options o;
    o.data_dir = default_data_dir();
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto flag = args[i];
        if (flag == "--help" || flag == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= args.size()) usage_error("missing value after " + std::string(flag));
        const std::string value(args[++i]);
        if (flag == "--port") {
            const auto port = parse_number(value, 0, 65535);
            if (!port) usage_error("bad port: " + value);
            o.server.port = static_cast<unsigned short>(*port);
        } else if (flag == "--data-dir") {
            o.data_dir = value;
        } else if (flag == "--allow-origin") {
            o.config.extra_origins.push_back(value);
        } else if (flag == "--relay-url") {
            o.config.relay_url = value;
        } else if (flag == "--model") {
            auto& m = o.config.model;
            // The default state needs no change; the empty branch is there so that its name is not
            // refused as unknown.
            if (value == "ready") {
            } else if (value == "preparing") {
                m = {"preparing", 0, m.total, ""};
            } else if (value == "downloading") {
                o.config.model_download = true;
            } else if (value.starts_with("error:") && value.size() > 6) {
                // The size test demands a reason after the six characters of "error:".
                // "error:disk" passes and substr(6) leaves "disk".
                m = {"error", 0, m.total, value.substr(6)};
            } else {
                usage_error("bad model state: " + value);
            }
        } else if (flag == "--relay") {
            // Any text other than ok is taken as the failure reason, without checking it against a
            // list.
            if (value != "ok") o.config.relay = {"baglanamadi", value, "simulated failure: " + value};
        } else if (flag == "--gpu") {
            auto& g = o.config.gpu;
            if (value == "none") {
            } else if (value == "absent") {
                g.reported = false;
            } else if (value == "card" || value == "card-failing") {
                g.kart = true;
                g.fail_download = value == "card-failing";
            } else if (value == "active") {
                g.kart = true;
                g.kullaniliyor = true;
                g.paket = "hazir";
                // The downloaded amount is set equal to the total, to agree with the package state
                // set just above.
                g.indirilen = g.toplam;
            } else {
                usage_error("bad gpu state: " + value);
            }
        } else {
            usage_error("unknown option " + std::string(flag));
        }
    }
    if (const char* sim = std::getenv("KALEMO_SIMULASYON"); sim && std::string_view(sim) == "1") o.config.sim = true;
    if (const char* parent = std::getenv("KALEMO_PARENT_PID"); parent && *parent) {
        // The lower bound of 1 matters because kill() treats zero and negative ids as process
        // groups, not as one process. Unlike a bad flag, a bad id only costs the parent watch: the
        // service still starts.
        if (const auto pid = parse_number(parent, 1, 0x7FFFFFFF)) {
            o.server.parent_pid = *pid;
        } else {
            std::fprintf(stderr, "kalemo-backend: KALEMO_PARENT_PID is not a process id, ignored\n");
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
#if !defined(_WIN32)
    // The database holds the physician's templates and settings: this user's alone.
    umask(077);
#endif
    std::error_code ec;
    std::filesystem::create_directories(options.data_dir, ec);
    // The umask affects only what is newly created, so a folder that already existed is narrowed
    // to its owner here. The step is skipped after a failed creation, which keeps the first error
    // for the message below.
    if (!ec) std::filesystem::permissions(options.data_dir, std::filesystem::perms::owner_all, ec);
    if (ec) {
        std::fprintf(stderr, "kalemo-backend: veri klasoru olusturulamadi (%s): %s\n",
                     printable(options.data_dir).c_str(), ec.message().c_str());
        return 1;
    }
    // The store is opened before the server starts, so a database that cannot be opened ends the
    // program before any port is taken. It is declared ahead of the service, which refers to it,
    // and is therefore destroyed after it.
    std::unique_ptr<Store> store;
    try {
        store = std::make_unique<Store>(options.data_dir / "kalemo.db");
    } catch (const StoreError& e) {
        std::fprintf(stderr, "kalemo-backend: veritabani acilamadi (%s): %s\n", printable(options.data_dir).c_str(),
                     e.what());
        return 1;
    }
    // Owned here because run_server only receives a reference. The hub lives inside run_server and
    // is already gone when the service is destroyed, so the service's destructor must not use it.
    std::unique_ptr<Service> service;
    return run_server(options.server, [&](Hub& hub, unsigned short port) -> Service& {
        auto config = options.config;
        // The port actually bound, which differs from the requested one when that was 0.
        config.port = port;
        service = std::make_unique<Service>(*store, hub, std::move(config));
        return *service;
    });
}
