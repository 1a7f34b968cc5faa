#pragma once
// Everything the core needs from one operating system besides its window and web view, handed over
// whole to the application: one struct per OS, filled in one place (os/linux/linux_platform.cpp, os/windows/win32_platform.cpp).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clipboard.hpp"
#include "core/delivery.hpp"
#include "core/hotkeys.hpp"
#include "core/note_journal.hpp"
#include "core/notifier.hpp"
#include "core/policy.hpp"
#include "core/process.hpp"
#include "core/scheduler.hpp"
#include "core/service_port.hpp"
#include "core/shell_api.hpp"
#include "core/shortcuts.hpp"
#include "core/update_os.hpp"
#include "core/updater.hpp"
#include "core/user_settings.hpp"

namespace kalemo {

struct Platform {
    std::unique_ptr<ProcessSystem> processes;
    std::unique_ptr<HotkeySystem> hotkeys;
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<KeyInjector> keys;
    // The transfer's receipt, where the desktop's accessibility shows the target's field; and the
    // notifications a failed transfer is told by. Either may be missing.
    std::unique_ptr<FieldReader> fields;
    std::unique_ptr<Notifier> notifier;
    MainFocusQuery main_focused;
    // Who holds the service's port: the supervisor trusts it only when its own child does.
    PortHolderQuery port_holders;

    // What the institution fixes for this computer.
    Policy policy;

    // The update facility: its settings (the manifest entry follows the installer kind that this
    // executable was packaged for), an HTTPS client and the installer start.
    update::Settings update_settings;
    std::unique_ptr<update::HttpClient> http;
    std::unique_ptr<update::InstallerLauncher> launcher;
    // The raw value of KALEMO_GUNCELLEME_URL, read at every check; nothing when unset.
    std::function<std::optional<std::string>()> read_endpoint_override;
    // Ends this process with status 0 once the installer runs.
    std::function<void()> end_process;

    // The physician's own settings file (the chosen keys); without it the choices last for the run.
    std::unique_ptr<SettingsFile> user_settings_file;

    // The journal of the untransferred note: the user's key store and the file it lives in. Without
    // them nothing of the note is written.
    std::unique_ptr<JournalKeys> journal_keys;
    std::unique_ptr<JournalFile> journal_file;

    // The support bundle: this system's name and version and the web view's runtime
    // ({"sistem", "calisma_ortami"}), how update traffic finds its proxy when no policy names one,
    // and where the physician finds a file the program made for them (its path, or nothing when it
    // could not be written). Without `save_for_user` there is no bundle.
    std::function<Json()> system_facts;
    std::function<std::string()> proxy_mode;
    std::function<std::optional<std::string>(const std::string& name, const std::string& bytes)> save_for_user;
};

}  // namespace kalemo
