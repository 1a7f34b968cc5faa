#pragma once
// The two update commands of the page: `guncelleme_kontrol` finds a newer release and keeps it in
// `pending`; `guncelleme_kur` takes it out, downloads and verifies it with progress events, stops
// the background service and hands over to the installer.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/shell_api.hpp"
#include "core/updater.hpp"

namespace kalemo::update {

// The update found by the last successful check. The lock is only held to take or replace it.
class Pending {
public:
    std::optional<Update> take();
    void replace(std::optional<Update> update);

private:
    std::mutex mutex_;
    std::optional<Update> update_;
};

// The background service as the installation sees it.
class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual void stop() = 0;              // stop it and wait until it has ended
    virtual void start_and_store() = 0;   // start it again and keep the new child in `Backend`
};

struct UpdateContext {
    Settings settings;
    HttpClient& http;
    InstallerLauncher& launcher;
    ServiceControl& service;
    EventSink& events;
    Pending& pending;
    // The raw value of KALEMO_GUNCELLEME_URL, read at every check; empty when unset.
    std::function<std::optional<std::string>()> read_endpoint_override;
    // Ends this process with status 0 once the installer runs; only returns in tests.
    std::function<void()> end_process;
};

inline constexpr std::string_view nothing_pending = "Güncelleme bilgisi bulunamadı, tekrar deneyin.";
inline constexpr std::string_view progress_event = "guncelleme-ilerleme";
inline constexpr std::string_view update_waits_for_it =
    "Kalemo bu bilgisayara tüm kullanıcılar için kurulu; yeni sürümü bilgi işlem birimi kuracak.";

// A command's answer: the JSON result or the rejection, coded by the step that failed (checking,
// nothing pending, downloading and verifying, installing).
using CommandOutcome = std::variant<Json, CommandError>;

CommandOutcome guncelleme_kontrol(UpdateContext& context);
CommandOutcome guncelleme_kur(UpdateContext& context);

}  // namespace kalemo::update
