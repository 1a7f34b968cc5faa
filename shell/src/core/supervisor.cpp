#include "core/supervisor.hpp"

#include <algorithm>

#include "core/support_log.hpp"

namespace kalemo {

// Doubling ends at the limit, so a large failure count cannot overflow. If the delays were 1 s and
// 30 s, five failures would reach 32 s and be cut to 30 s.
Millis restart_delay(int failures) {
    Millis delay = first_restart_delay;
    for (int i = 0; i < failures && delay < longest_restart_delay; ++i) delay *= 2;
    return std::min(delay, longest_restart_delay);
}

// `schedule` uses `weak_from_this`, so the object must be owned by a shared pointer before it
// starts.
std::shared_ptr<ServiceSupervisor> ServiceSupervisor::make(Parts parts, std::shared_ptr<Backend> backend) {
    return std::shared_ptr<ServiceSupervisor>(new ServiceSupervisor(parts, std::move(backend)));
}

void ServiceSupervisor::start() {
    std::lock_guard guard(lock_);
    if (phase_ != Phase::idle) return;
    launch();
}

void ServiceSupervisor::stop_and_wait() {
    std::lock_guard guard(lock_);
    phase_ = Phase::stopped;
    // Steps already scheduled carry the old round and do nothing when they fire, so none can
    // restart the child after this stop.
    ++watch_round_;
    backend_durdur(*backend_);
    publish(status_waiting);
}

void ServiceSupervisor::start_again() {
    std::lock_guard guard(lock_);
    // Once exit has begun, a late restart request must not create a new child.
    if (closing_) return;
    failures_ = 0;
    launch();
}

void ServiceSupervisor::stop_at_exit() {
    std::lock_guard guard(lock_);
    closing_ = true;
    phase_ = Phase::stopped;
    ++watch_round_;
    backend_stop_at_exit(*backend_);
}

Json ServiceSupervisor::status() {
    std::lock_guard guard(lock_);
    return Json{{"durum", std::string(status_)}, {"nesil", generation_}};
}

Json ServiceSupervisor::verify() {
    std::lock_guard guard(lock_);
    look_for_end();
    if (phase_ == Phase::running) {
        const PortVerdict verdict = port_verdict(parts_.ports(service_port, backend_->child_id()));
        if (verdict != PortVerdict::ours) {
            // Still running, but no longer alone on its port: looked for again as after a start.
            if (verdict == PortVerdict::foreign) {
                parts_.errors << "Kalemo: 127.0.0.1:" << service_port << " baska bir programla paylasiliyor\n"
                              << std::flush;
            }
            publish(verdict == PortVerdict::foreign ? status_foreign : status_waiting);
            phase_ = Phase::starting;
            ++watch_round_;
            port_look_ = first_port_look;
            schedule(port_look_);
        }
    }
    return Json{{"durum", std::string(status_)}, {"nesil", generation_}};
}

void ServiceSupervisor::launch() {
    ++watch_round_;
    // Before our child exists, whoever listens there is somebody else; starting into that port
    // would only hand the page to them.
    if (port_verdict(parts_.ports(service_port, 0)) != PortVerdict::free) {
        if (status_ != status_foreign) {
            parts_.errors << "Kalemo backend baslatilmadi: 127.0.0.1:" << service_port
                          << " baska bir programin elinde\n"
                          << std::flush;
        }
        publish(status_foreign);
        phase_ = Phase::waiting;
        schedule(restart_delay(failures_++));
        return;
    }
    auto child = backend_baslat(parts_.processes, parts_.errors);
    if (!child) {
        phase_ = Phase::stopped;
        publish(status_absent);
        return;
    }
    ++generation_;
    // The end is seen the moment it happens: another program may take the port at once, and the
    // page must stop sending before it can.
    child->watch_exit([weak = weak_from_this(), generation = generation_] {
        const auto self = weak.lock();
        if (!self) return;
        self->parts_.scheduler.after(Millis{0}, [weak, generation] {
            const auto again = weak.lock();
            if (!again) return;
            std::lock_guard guard(again->lock_);
            if (generation == again->generation_) again->look_for_end();
        });
    });
    backend_->store(std::move(child));
    phase_ = Phase::starting;
    running_for_ = Millis{0};
    publish(status_waiting);
    port_look_ = first_port_look;
    schedule(port_look_);
}

void ServiceSupervisor::ended(int status) {
    ++watch_round_;
    backend_->store(nullptr);
    if (running_for_ >= stable_run) failures_ = 0;
    const Millis delay = restart_delay(failures_++);
    parts_.errors << "Kalemo backend kapandi (cikis durumu " << status << "), " << delay.count() / 1000
                  << " sn sonra yeniden baslatiliyor\n"
                  << std::flush;
    log_line(LogLine::service_exited(status, delay.count()));
    phase_ = Phase::waiting;
    publish(status_waiting);
    schedule(delay);
}

void ServiceSupervisor::look_for_end() {
    if (phase_ != Phase::starting && phase_ != Phase::running) return;
    if (const auto status = backend_->child_exit_status()) ended(*status);
}

void ServiceSupervisor::watch() {
    switch (phase_) {
    case Phase::starting:
    case Phase::running:
        if (const auto status = backend_->child_exit_status()) return ended(*status);
        break;
    case Phase::waiting:
        return launch();
    case Phase::idle:
    case Phase::stopped:
        return;
    }
    if (phase_ == Phase::running) {
        running_for_ += exit_watch_interval;
        return schedule(exit_watch_interval);
    }
    const PortVerdict verdict = port_verdict(parts_.ports(service_port, backend_->child_id()));
    if (verdict == PortVerdict::ours) {
        phase_ = Phase::running;
        publish(status_ready);
        return schedule(exit_watch_interval);
    }
    if (verdict == PortVerdict::foreign && status_ != status_foreign) {
        parts_.errors << "Kalemo: 127.0.0.1:" << service_port << " baska bir programla paylasiliyor\n" << std::flush;
        publish(status_foreign);
    }
    // A free port here means the child is not listening yet. Looks go on at doubling intervals up
    // to the limit, also while the port is shared.
    port_look_ = std::min(port_look_ * 2, port_watch_interval);
    schedule(port_look_);
}

// Callers hold `lock_`, so the round is read consistently. The weak pointer keeps a pending step
// from extending the supervisor's life.
void ServiceSupervisor::schedule(Millis delay) {
    parts_.scheduler.after(delay, [weak = weak_from_this(), round = watch_round_] {
        const auto self = weak.lock();
        if (!self) return;
        std::lock_guard guard(self->lock_);
        if (round == self->watch_round_) self->watch();
    });
}

void ServiceSupervisor::publish(std::string_view status) {
    if (published_ && status == status_ && generation_ == published_generation_) return;
    status_ = status;
    published_ = true;
    published_generation_ = generation_;
    const Json state{{"durum", std::string(status_)}, {"nesil", generation_}};
    log_line(LogLine::service_state(LogCode(status_), generation_));
    parts_.events.notify(std::string(service_status_event), state);
}

}  // namespace kalemo
