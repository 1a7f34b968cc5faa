#include "os/linux/linux_platform.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "core/identity.hpp"
#include "core/support_log.hpp"
#include "core/update_settings.hpp"
#include "os/linux/linux_clipboard.hpp"
#include "os/linux/linux_fields.hpp"
#include "os/linux/linux_hotkeys.hpp"
#include "os/linux/linux_http.hpp"
#include "os/linux/linux_installer.hpp"
#include "os/linux/linux_keys.hpp"
#include "os/linux/linux_notifications.hpp"
#include "os/linux/linux_policy.hpp"
#include "os/linux/linux_port_table.hpp"
#include "os/linux/linux_process.hpp"
#include "os/linux/linux_scheduler.hpp"
#include "os/linux/linux_support.hpp"
#include "os/linux/posix_journal_file.hpp"
#include "os/linux/posix_log_files.hpp"
#include "os/linux/posix_settings_file.hpp"
#include "os/linux/secret_service_keys.hpp"

namespace kalemo::linux_os {

namespace {

// Whether the window `main` is the active window and holds the keyboard focus. Window thread only.
std::optional<bool> main_window_focused() {
    GList* windows = gtk_window_list_toplevels();
    std::optional<bool> focused;
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        const char* role = gtk_window_get_role(window);
        if (!role || std::strcmp(role, "main") != 0) continue;
        focused = gtk_window_is_active(window) && gtk_window_has_toplevel_focus(window);
        break;
    }
    g_list_free(windows);
    return focused;
}

// NOTE: in a Wayland session the program's X11 grab lives on XWayland, which passes keys on only
// while an X11 window is in front; the keys are then not global, and the page is told so.
class WaylandSessionHotkeys final : public HotkeySystem {
public:
    explicit WaylandSessionHotkeys(std::unique_ptr<HotkeySystem> x11) : x11_(std::move(x11)) {}
    void set_press_handler(PressHandler handler) override { x11_->set_press_handler(std::move(handler)); }
    std::optional<std::string> grab(const KeyChord& key) override { return x11_->grab(key); }
    std::optional<std::string> limitation() const override {
        return std::string("Wayland oturumunda yalnizca X11 pencereleri ondeyken calisir");
    }
    void release(const KeyChord& key) override { x11_->release(key); }
    bool is_down(const KeyChord& key) override { return x11_->is_down(key); }

private:
    std::unique_ptr<HotkeySystem> x11_;
};

bool wayland_session() {
    const char* display = g_getenv("WAYLAND_DISPLAY");
    return display && *display;
}

// The journal in the program's data folder, in a folder of its own.
std::string journal_path() {
    const std::string app_id(identity::application_id);
    g_autofree gchar* data_dir = g_build_filename(g_get_user_data_dir(), app_id.c_str(), nullptr);
    g_mkdir_with_parents(data_dir, 0700);
    g_autofree gchar* path = g_build_filename(data_dir, "not-gunlugu", "not", nullptr);
    return path;
}

// The physician's settings in the program's configuration folder.
std::string user_settings_path() {
    const std::string app_id(identity::application_id);
    g_autofree gchar* folder = g_build_filename(g_get_user_config_dir(), app_id.c_str(), nullptr);
    g_mkdir_with_parents(folder, 0700);
    g_autofree gchar* path = g_build_filename(folder, "ayarlar.json", nullptr);
    return path;
}

}  // namespace

Platform platform() {
    // First, so that the policy's refusals are in it too.
    use_support_log(std::make_shared<SupportLog>(std::make_unique<PosixLogFiles>(log_folder())));
    log_line(LogLine::started(LogCode(identity::version), LogCode(wayland_session() ? "linux-wayland" : "linux-x11")));
    GdkDisplay* display = gdk_display_get_default();
    Platform parts;
    parts.processes = std::make_unique<PosixProcessSystem>();
    parts.hotkeys = std::make_unique<X11Hotkeys>(display);
    if (wayland_session()) parts.hotkeys = std::make_unique<WaylandSessionHotkeys>(std::move(parts.hotkeys));
    parts.scheduler = std::make_unique<GlibScheduler>();
    parts.clipboard = std::make_unique<GtkTextClipboard>();
    parts.keys = std::make_unique<XTestKeys>(display);
    parts.notifier = std::make_unique<DesktopNotifier>();
    parts.fields = std::make_unique<AtspiFields>();
    parts.main_focused = main_window_focused;
    parts.port_holders = proc_port_holders;

    parts.policy = read_policy(std::cerr);
    parts.update_settings = update::configured_settings("makeself");
    // The makeself installer installs for the user who runs it.
    update::apply_policy(parts.update_settings, parts.policy, {});
    parts.http = std::make_unique<CurlHttpClient>(parts.policy.update_proxy());
    parts.launcher = std::make_unique<MakeselfInstallerLauncher>();
    parts.read_endpoint_override = []() -> std::optional<std::string> {
        const char* value = std::getenv("KALEMO_GUNCELLEME_URL");
        if (!value) return std::nullopt;
        return std::string(value);
    };
    // NOTE: the installer is running and the service is already stopped; nothing is left to save,
    // and ending at once keeps the old window from lingering beside the new one.
    parts.end_process = [] {
        std::fflush(nullptr);
        ::_exit(0);
    };
    parts.user_settings_file = std::make_unique<PosixSettingsFile>(user_settings_path());
    parts.journal_keys = std::make_unique<SecretServiceKeys>();
    parts.journal_file = std::make_unique<PosixJournalFile>(journal_path());
    parts.system_facts = system_facts;
    parts.proxy_mode = proxy_mode;
    parts.save_for_user = save_for_user;
    return parts;
}

}  // namespace kalemo::linux_os
