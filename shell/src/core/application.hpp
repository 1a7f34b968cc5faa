#pragma once
// The application every platform runs: the command table, the page host with the page's life in the
// window, and the running parts (the service's process `Backend`, `pending`, the paster and the
// global shortcuts) as plain members. Each platform's `run` hands over its parts with `use_platform`,
// attaches its window and web view to the page host, runs its event loop and calls shut_down;
// nothing else of the product differs between the platforms.
#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "core/backend.hpp"
#include "core/chosen_keys.hpp"
#include "core/command_table.hpp"
#include "core/hbys_paste.hpp"
#include "core/journal_thread.hpp"
#include "core/note_keeper.hpp"
#include "core/page_host.hpp"
#include "core/platform.hpp"
#include "core/shortcuts.hpp"
#include "core/supervisor.hpp"
#include "core/update_commands.hpp"
#include "core/user_settings.hpp"

namespace kalemo {

inline constexpr std::string_view not_ready = "Kalemo henüz hazır değil";

// The desktop notifications of a transfer that did not go through as it should.
inline constexpr const char* transfer_failed_title = "Kalemo: not HBYS'ye aktarılamadı";
inline constexpr const char* transfer_unconfirmed_title = "Kalemo: aktarma doğrulanamadı";
inline constexpr const char* transfer_unconfirmed_body =
    "Not HBYS'ye gönderildi, ancak alanda görülemedi. HBYS'deki alanı kontrol edin.";

class Application {
public:
    // `errors` receives the lines of failures without a caller (a key not taken, the service not started).
    explicit Application(std::ostream& errors = std::cerr);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The page's commands, one row each (the list is in the constructor). Before the platform's
    // parts are there each rejects with `not_ready`; those of the keys, the paste and the journal
    // until the set-up.
    const CommandTable& commands() const { return commands_; }

    // Window thread, once, before the window's first document: the platform's parts. The service
    // starts at once into `Backend` under its supervisor; the page host runs the set-up when the
    // first document starts: the transfer key then the dictation key registered (F8 and F9 unless chosen otherwise), the paster and the journal. Never fails the start.
    void use_platform(Platform platform);

    // The page's life in the window, which the platform's window and web view report to.
    PageHost& page_host() { return page_host_; }

    // The exit stop, once the event loop has ended and while the page's channel still exists: every
    // pending clipboard restore at once, then the service ended without waiting for it and kept
    // ended, every update transfer ended, and the update commands' threads waited for, so that nothing
    // answers into the closed window's objects later.
    void shut_down();

    Backend& backend() { return *backend_; }

private:
    void set_up();
    // The handlers of the commands that are the application's own.
    void paste(const Json& args, CommandReply reply);
    void copy(const Json& args, CommandReply reply);
    void institution_settings(CommandReply reply);
    void verify_service(CommandReply reply);
    CommandReply tell_failures(CommandReply reply);
    void write_support_bundle(CommandReply reply);
    void run_update_command(std::string_view name, update::CommandOutcome (*command)(update::UpdateContext&),
                            CommandReply reply);

    std::ostream& errors_;
    CommandTable commands_;
    PageHost page_host_{commands_, errors_};
    std::shared_ptr<Backend> backend_ = std::make_shared<Backend>();
    update::Pending pending_;
    // From use_platform on, with the supervisor; the other running parts from set-up on. They use the
    // platform's parts, which therefore outlive them.
    std::optional<Platform> platform_;
    bool shut_down_ = false;
    std::optional<UserSettingsStore> user_settings_;
    std::optional<ShortcutHandler> shortcut_handler_;
    std::optional<ShortcutFacility> shortcuts_;
    std::optional<ChosenKeys> chosen_keys_;
    std::optional<HbysPaster> paster_;
    // Uses the platform's parts, so it goes first.
    std::shared_ptr<ServiceSupervisor> supervisor_;
    // From set-up on, where the platform has a key store; written at once and ended at exit.
    std::unique_ptr<JournalThread> journal_;

    // Update calls still running or ended but not yet joined; joined at exit, so that no thread is
    // still inside a library (its per-thread state half freed) when the process ends.
    void join_update_calls();
    struct UpdateCall {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex update_lock_;
    std::vector<UpdateCall> update_calls_;
};

}  // namespace kalemo
