#include "core/application.hpp"

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "core/support_bundle.hpp"
#include "core/support_log.hpp"

namespace kalemo {

namespace {

// The installation's view of the service: its supervisor stops it and keeps it stopped, and starts
// it again when the installer could not run.
class SupervisedService final : public update::ServiceControl {
public:
    explicit SupervisedService(ServiceSupervisor& supervisor) : supervisor_(supervisor) {}
    void stop() override { supervisor_.stop_and_wait(); }
    void start_and_store() override { supervisor_.start_again(); }

private:
    ServiceSupervisor& supervisor_;
};

}  // namespace

Application::Application(std::ostream& errors) : errors_(errors) {
    page_host_.on_first_document([this] { set_up(); });
    NoteKeeper& note = page_host_.note_keeper();
    const CommandError not_set_up{"hazir-degil", std::string(not_ready)};
    auto journal = [this] { return journal_.get(); };
    auto keys = [this]() -> ChosenKeys* { return chosen_keys_ ? &*chosen_keys_ : nullptr; };
    // The page's commands, one row each: name, the arguments that must be text (the table refuses a
    // call without them, so the handler reads them as they are), handler. A new command is a new row.
    commands_.add({
        // "yol": how the note reaches the HBYS, pasted from the clipboard (also when left out) or typed.
        {"hbys_yapistir", {"text"}, [this](const Json& args, CommandReply reply) { paste(args, std::move(reply)); },
         {{"yol", {"pano", "yazma"}}}},
        {"panoya_kopyala", {"text"}, [this](const Json& args, CommandReply reply) { copy(args, std::move(reply)); }},
        {"not_yansit", {"not"}, mirror_note_command(note)},
        {"not_kurtar", {}, recover_note_command(note)},
        {"not_gunlugu", {}, journal_settings_command(journal, not_set_up, [this](JournalSettings chosen) {
             return platform_->policy.journal_settings(chosen);
         })},
        {"not_gunlugu_karar", {}, journal_decision_command(journal, not_set_up)},
        {"kurum_ayarlari", {}, [this](const Json&, CommandReply reply) { institution_settings(std::move(reply)); }},
        {"servis_dogrula", {}, [this](const Json&, CommandReply reply) { verify_service(std::move(reply)); }},
        {"kisayollar", {}, key_list_command(keys, not_set_up)},
        {"kisayol_ayarla", {"rol", "tus"}, key_choice_command(keys, not_set_up)},
        {"dikte_kipi", {"kip"}, dictation_mode_command(keys, not_set_up)},
        {"destek_paketi", {}, [this](const Json&, CommandReply reply) { write_support_bundle(std::move(reply)); }},
        {"guncelleme_kontrol", {}, [this](const Json&, CommandReply reply) {
             run_update_command("guncelleme_kontrol", update::guncelleme_kontrol, std::move(reply));
         }},
        {"guncelleme_kur", {}, [this](const Json&, CommandReply reply) {
             run_update_command("guncelleme_kur", update::guncelleme_kur, std::move(reply));
         }},
    });
}

void Application::paste(const Json& args, CommandReply reply) {
    if (!paster_) return reply.reject({"hazir-degil", std::string(not_ready)});
    paster_->command()(args, tell_failures(std::move(reply)));
}

void Application::copy(const Json& args, CommandReply reply) {
    if (!paster_) return reply.reject({"hazir-degil", std::string(not_ready)});
    paster_->copy_command()(args, std::move(reply));
}

// What the institution's policy fixes, for the settings to show.
void Application::institution_settings(CommandReply reply) {
    if (!platform_) return reply.reject({"hazir-degil", std::string(not_ready)});
    reply.resolve(platform_->policy.fixed());
}

// The page could not reach the service: it sends nothing more until the shell has looked again.
void Application::verify_service(CommandReply reply) {
    if (!supervisor_) return reply.reject({"hazir-degil", std::string(not_ready)});
    reply.resolve(supervisor_->verify());
}

// Resolves with {"yol": where it was written}.
void Application::write_support_bundle(CommandReply reply) {
    if (!supervisor_) return reply.reject({"hazir-degil", std::string(not_ready)});
    Platform& parts = *platform_;
    if (!parts.save_for_user) {
        reply.reject({"destek-paketi", std::string(support_bundle_failure)});
        return;
    }
    SupportFacts facts;
    facts.system = parts.system_facts ? parts.system_facts() : Json::object();
    facts.policy = parts.policy.fixed();
    facts.proxy_mode = parts.policy.update_proxy() ? "ilke" : parts.proxy_mode ? parts.proxy_mode() : "bilinmiyor";
    const auto keys = chosen_keys_->keys();
    facts.keys = Json{{"aktarma", key_text(keys[0])},
                      {"dikte", key_text(keys[1])},
                      {"dikte_kipi", dictation_mode_name(user_settings_->current().dictation_mode)},
                      {"not_gunlugu", journal_ ? journal_->recovery() : "anahtar-deposu-yok"}};
    facts.service = supervisor_->status();
    const auto made = std::chrono::system_clock::now();
    const auto path = parts.save_for_user(support_bundle_name(made), support_bundle(facts, recent_log(), made));
    if (!path) {
        log_line(LogLine::failure(LogCode("destek-paketi"), LogCode("yazilamadi")));
        reply.reject({"destek-paketi", std::string(support_bundle_failure)});
        return;
    }
    log_line(LogLine::support_bundle_written());
    reply.resolve(Json{{"yol", *path}});
}

// Each call runs on a thread of its own, so dispatch never waits for the network.
void Application::run_update_command(std::string_view name, update::CommandOutcome (*command)(update::UpdateContext&),
                                     CommandReply reply) {
    if (!supervisor_) {
        reply.reject({"hazir-degil", std::string(not_ready)});
        return;
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, name, command, ended, reply = std::move(reply)]() mutable {
        log_line(LogLine::update_step(LogCode(name), LogCode("basladi")));
        update::CommandOutcome outcome;
        try {
            Platform& platform = *platform_;
            SupervisedService service(*supervisor_);
            update::UpdateContext context{platform.update_settings, *platform.http,      *platform.launcher,
                                          service,                  page_host_.events(), pending_,
                                          platform.read_endpoint_override,              platform.end_process};
            outcome = command(context);
        } catch (const std::exception& e) {
            outcome = CommandError{command_failed, e.what()};
        }
        if (auto* error = std::get_if<CommandError>(&outcome)) {
            log_line(LogLine::failure(LogCode(name), LogCode(error->code.empty() ? "hata" : error->code)));
            reply.reject(std::move(*error));
        } else {
            log_line(LogLine::update_step(LogCode(name), LogCode("bitti")));
            reply.resolve(std::get<Json>(std::move(outcome)));
        }
        *ended = true;
    });
    std::lock_guard guard(update_lock_);
    // Calls that have ended are joined here, so the list stays as long as the calls in flight.
    std::erase_if(update_calls_, [](UpdateCall& call) {
        if (!*call.ended) return false;
        call.thread.join();
        return true;
    });
    update_calls_.push_back({std::move(thread), std::move(ended)});
}

// A transfer that failed, or went out unconfirmed, is also told by the desktop: F8 was pressed in
// the HBYS, and Kalemo's window may be behind it.
CommandReply Application::tell_failures(CommandReply reply) {
    Notifier* notifier = platform_ ? platform_->notifier.get() : nullptr;
    if (!notifier) return reply;
    // Without a receipt on this platform every transfer is unconfirmed: the block's mark says so.
    const bool receipts = platform_->fields != nullptr;
    return {
        [notifier, receipts, resolve = std::move(reply.resolve)](Json value) {
            if (receipts && value.value("teslim", "") == delivery_unconfirmed)
                notifier->notify(transfer_unconfirmed_title, transfer_unconfirmed_body);
            resolve(std::move(value));
        },
        [notifier, reject = std::move(reply.reject)](CommandError error) {
            notifier->notify(transfer_failed_title, error.detail);
            reject(std::move(error));
        },
    };
}

// The service starts first, before the window's first document: it takes longer to be ready than
// anything else, and what is known of it when a document starts comes with the document.
void Application::use_platform(Platform platform) {
    if (platform_) return;
    platform_.emplace(std::move(platform));
    Platform& parts = *platform_;
    supervisor_ = ServiceSupervisor::make(
        {*parts.processes, parts.port_holders, *parts.scheduler, page_host_.events(), errors_}, backend_);
    supervisor_->start();
}

void Application::set_up() {
    if (!platform_ || shortcuts_) return;
    Platform& parts = *platform_;
    EventSink& events = page_host_.events();
    user_settings_.emplace(std::move(parts.user_settings_file), errors_);
    shortcut_handler_.emplace(events, *parts.scheduler, parts.main_focused);
    shortcuts_.emplace(*parts.hotkeys, *parts.scheduler,
                       [handler = &*shortcut_handler_](const ShortcutEvent& event) { handler->handle(event); });
    paster_.emplace(*parts.clipboard, *parts.keys, *parts.scheduler, parts.fields.get());
    chosen_keys_.emplace(*shortcuts_, *shortcut_handler_, *user_settings_, parts.policy, errors_);
    chosen_keys_->start(*parts.scheduler, events);
    if (parts.journal_keys && parts.journal_file) {
        journal_ = std::make_unique<JournalThread>(*parts.journal_keys, *parts.journal_file, events);
        page_host_.note_keeper().on_untransferred([journal = journal_.get()](std::string note) { journal->changed(std::move(note)); });
    }
}

void Application::shut_down() {
    // Once: the end of a session runs it before the loop has ended, and the loop's end again.
    if (shut_down_) return;
    shut_down_ = true;
    log_line(LogLine::stopped());
    // Patient text is not left on the clipboard for whoever comes to the computer next.
    if (paster_) paster_->finish();
    if (journal_) {
        page_host_.note_keeper().on_untransferred({});
        journal_->close();
    }
    if (supervisor_) supervisor_->stop_at_exit();
    if (platform_ && platform_->http) platform_->http->cancel();
    join_update_calls();
    // Late answers and notices from now on find no page.
    page_host_.detach();
}

Application::~Application() {
    if (platform_ && platform_->http) platform_->http->cancel();
    join_update_calls();
}

void Application::join_update_calls() {
    std::vector<UpdateCall> calls;
    {
        std::lock_guard guard(update_lock_);
        calls.swap(update_calls_);
    }
    for (auto& call : calls) call.thread.join();
}

}  // namespace kalemo
