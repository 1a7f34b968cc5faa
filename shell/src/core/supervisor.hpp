#pragma once
// Keeps the background service up and tells the page whether it may talk to it. The service is
// started only into a free port, trusted only once its own child holds the port, distrusted the
// moment it ends, and started again with growing pauses (1 s doubling to 30 s) when it ends without
// being asked to. Every change of that state goes to the page as the shell event `servis-durumu`.
#include <memory>
#include <mutex>
#include <ostream>
#include <string_view>

#include "core/backend.hpp"
#include "core/scheduler.hpp"
#include "core/service_port.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

inline constexpr std::string_view service_status_event = "servis-durumu";

// The payload's `durum`: starting or restarting, held by our child, held by another program,
// or not started at all (the executable could not be run; nothing will change that).
inline constexpr std::string_view status_waiting = "bekleniyor";
inline constexpr std::string_view status_ready = "hazir";
inline constexpr std::string_view status_foreign = "yabanci";
inline constexpr std::string_view status_absent = "yok";

inline constexpr Millis first_restart_delay{1000};
inline constexpr Millis longest_restart_delay{30000};
// A service that ran this long before it ended is started again after the first pause, not a longer one.
inline constexpr Millis stable_run{60000};
// A starting service is looked for soon and then less often, up to the interval: most bind their
// port within tens of milliseconds, and the page waits for that before it calls the service.
inline constexpr Millis first_port_look{25};
inline constexpr Millis port_watch_interval{250};
// The running service's end is reported by the system at once; this look also counts its running
// time, and finds the end where the system cannot report it.
inline constexpr Millis exit_watch_interval{1000};

// The pause before the next start after `failures` unexpected ends or refused ports in a row.
Millis restart_delay(int failures);

class ServiceSupervisor : public std::enable_shared_from_this<ServiceSupervisor> {
public:
    struct Parts {
        ProcessSystem& processes;
        PortHolderQuery ports;
        Scheduler& scheduler;  // where the watch runs; one piece of work at a time
        EventSink& events;
        std::ostream& errors;
    };

    static std::shared_ptr<ServiceSupervisor> make(Parts parts, std::shared_ptr<Backend> backend);

    // The first start, from the set-up step.
    void start();
    // Stops the service and waits for it, and keeps it stopped (the update is about to install).
    void stop_and_wait();
    // Starts it again at once after stop_and_wait (the installation failed).
    void start_again();
    // The exit stop: ends the service without waiting, and nothing is started after it, not even
    // by an installation that fails while the program closes.
    void stop_at_exit();

    // The page's view of the service now: {"durum": ..., "nesil": number of the start}.
    Json status();
    // The same, looked at again now (the page could not reach the service): an ended service or a
    // port no longer held by the child alone is published before the answer.
    Json verify();
    Backend& backend() { return *backend_; }

private:
    enum class Phase { idle, starting, running, waiting, stopped };

    ServiceSupervisor(Parts parts, std::shared_ptr<Backend> backend) : parts_(parts), backend_(std::move(backend)) {}

    // Each with the lock held.
    void launch();
    void watch();
    void ended(int status);
    void look_for_end();
    void schedule(Millis delay);
    void publish(std::string_view status);

    Parts parts_;
    std::shared_ptr<Backend> backend_;
    std::mutex lock_;
    Phase phase_ = Phase::idle;
    std::string_view status_ = status_waiting;
    int generation_ = 0;
    int failures_ = 0;
    Millis running_for_{0};
    Millis port_look_{first_port_look};  // the pause before the next look for a starting service's port
    int watch_round_ = 0;  // the watch that is current; older scheduled watches do nothing
    bool published_ = false;
    bool closing_ = false;
    int published_generation_ = 0;
};

}  // namespace kalemo
