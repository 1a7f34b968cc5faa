#include "os/windows/win32_platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/identity.hpp"
#include "core/support_log.hpp"
#include "core/update_settings.hpp"
#include "os/windows/win32_clipboard.hpp"
#include "os/windows/win32_dpapi_keys.hpp"
#include "os/windows/win32_fields.hpp"
#include "os/windows/win32_focus.hpp"
#include "os/windows/win32_hotkeys.hpp"
#include "os/windows/win32_http.hpp"
#include "os/windows/win32_identity.hpp"
#include "os/windows/win32_installer.hpp"
#include "os/windows/win32_journal_file.hpp"
#include "os/windows/win32_keys.hpp"
#include "os/windows/win32_log_files.hpp"
#include "os/windows/win32_notifications.hpp"
#include "os/windows/win32_policy.hpp"
#include "os/windows/win32_port_table.hpp"
#include "os/windows/win32_process.hpp"
#include "os/windows/win32_scheduler.hpp"
#include "os/windows/win32_settings_file.hpp"
#include "os/windows/win32_support.hpp"
#include "os/windows/win32_text.hpp"
#include "os/windows/win32_window.hpp"

namespace kalemo::win32 {

Platform platform(HWND main) {
    // First, so that the policy's refusals are in it too.
    use_support_log(std::make_shared<SupportLog>(std::make_unique<Win32LogFiles>(log_folder())));
    log_line(LogLine::started(LogCode(identity::version), LogCode("windows")));
    Platform parts;
    parts.processes = std::make_unique<Win32ProcessSystem>();
    parts.hotkeys = std::make_unique<Win32Hotkeys>();
    parts.scheduler = std::make_unique<Win32Scheduler>();
    parts.clipboard = std::make_unique<Win32Clipboard>(*parts.scheduler);
    parts.keys = std::make_unique<SendInputKeys>();
    // Without UI Automation (Wine) there is no receipt: every transfer is "sent, not confirmed".
    parts.fields = ui_automation_fields();
    parts.notifier = std::make_unique<TrayNotifier>();
    parts.main_focused = [main] { return window_has_focus(main); };
    parts.port_holders = tcp_table_port_holders;

    parts.policy = read_policy(std::cerr);
    parts.update_settings = update::configured_settings(packaged_installer_kind());
    const update::Installation installed = installation();
    update::apply_policy(parts.update_settings, parts.policy, installed);
    parts.http = std::make_unique<WinHttpClient>(parts.policy.update_proxy());
    parts.launcher = std::make_unique<ShellExecuteInstallerLauncher>(
        installed.machine_wide, parts.update_settings.install_route == update::InstallRoute::ask_for_rights);
    // Read at every check, so a feed set after start-up is used by the next one.
    parts.read_endpoint_override = []() -> std::optional<std::string> {
        const wchar_t* value = _wgetenv(L"KALEMO_GUNCELLEME_URL");
        if (!value) return std::nullopt;
        return to_utf8(value);
    };
    // NOTE: the installer is running and the service is already stopped. Called on the update
    // worker: the window thread closes the web view and the window, so the program ends through its
    // ordinary shut-down, at once and without asking the page, and the old window does not linger.
    parts.end_process = [main] { PostMessageW(main, end_message, 0, 0); };
    if (std::wstring path = user_settings_path(); !path.empty())
        parts.user_settings_file = std::make_unique<Win32SettingsFile>(std::move(path));
    if (std::wstring path = journal_path(); !path.empty()) {
        parts.journal_keys = std::make_unique<DpapiKeys>();
        parts.journal_file = std::make_unique<Win32JournalFile>(std::move(path));
    }
    parts.system_facts = system_facts;
    parts.proxy_mode = proxy_mode;
    parts.save_for_user = save_for_user;
    return parts;
}

}  // namespace kalemo::win32
