#include "core/application.hpp"

#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace kalemo {

namespace {

// The installation's view of `Backend`: stopped with backend_durdur, refilled with backend_baslat.
class BackendService final : public update::ServiceControl {
public:
    BackendService(Backend& backend, ProcessSystem& processes, std::ostream& errors)
        : backend_(backend), processes_(processes), errors_(errors) {}
    void stop() override { backend_durdur(backend_); }
    void start_and_store() override { backend_.store(backend_baslat(processes_, errors_)); }

private:
    Backend& backend_;
    ProcessSystem& processes_;
    std::ostream& errors_;
};

}  // namespace

Application::Application(std::ostream& errors) : errors_(errors) {
    add_note_commands(commands_, note_keeper_);
    commands_.add("hbys_yapistir", [this](const Json& args, CommandReply reply) {
        if (!paster_) {
            reply.reject(std::string(not_ready));
            return;
        }
        paster_->command()(args, std::move(reply));
    });
    commands_.add("panoya_kopyala", [this](const Json& args, CommandReply reply) {
        if (!paster_) {
            reply.reject(std::string(not_ready));
            return;
        }
        paster_->copy_command()(args, std::move(reply));
    });
    commands_.add("guncelleme_kontrol", [this](const Json&, CommandReply reply) {
        run_update_command(update::guncelleme_kontrol, std::move(reply));
    });
    commands_.add("guncelleme_kur", [this](const Json&, CommandReply reply) {
        run_update_command(update::guncelleme_kur, std::move(reply));
    });
}

// Each call runs on a thread of its own, so dispatch never waits for the network.
void Application::run_update_command(update::CommandOutcome (*command)(update::UpdateContext&), CommandReply reply) {
    if (!platform_) {
        reply.reject(std::string(not_ready));
        return;
    }
    std::thread([this, command, reply = std::move(reply)] {
        update::CommandOutcome outcome;
        try {
            Platform& platform = *platform_;
            BackendService service(backend_, *platform.processes, errors_);
            update::UpdateContext context{platform.update_settings, *platform.http,   *platform.launcher,
                                          service,                  platform.events, pending_,
                                          platform.read_endpoint_override,           platform.end_process};
            outcome = command(context);
        } catch (const std::exception& e) {
            outcome = std::string(e.what());
        }
        if (auto* error = std::get_if<std::string>(&outcome)) reply.reject(std::move(*error));
        else reply.resolve(std::get<Json>(std::move(outcome)));
    }).detach();
}

void Application::set_up(Platform platform) {
    if (platform_) return;
    Platform& parts = platform_.emplace(std::move(platform));
    shortcuts_.emplace(*parts.hotkeys, *parts.scheduler, [&parts](const ShortcutEvent& event) {
        handle_shortcut(event, parts.events, parts.main_focused);
    });
    paster_.emplace(*parts.clipboard, *parts.keys, *parts.scheduler);
    register_shortcuts(*shortcuts_, *parts.scheduler, parts.events, errors_);
    backend_.store(backend_baslat(*parts.processes, errors_));
}

void Application::shut_down() {
    // Patient text is not left on the clipboard for whoever comes to the computer next.
    if (paster_) paster_->finish();
    backend_stop_at_exit(backend_);
}

}  // namespace kalemo
