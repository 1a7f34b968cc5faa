/*
 * Answers the page's two update commands, which meet in `context.pending`: a check stores there
 * what it found and an installation takes it out, so a check has to come first. Each command
 * builds its own Updater, and failed steps come back as a CommandError. The background service
 * keeps running through the download; it is stopped just before the installation and started again
 * if that fails.
 */
#include "core/update_commands.hpp"

#include <utility>

#include "core/download_progress.hpp"
#include "core/proxy.hpp"

namespace kalemo::update {
namespace {

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 4;
        // A sequence cut off by the end is refused before its missing bytes are read: a last byte
        // 0xC3 needs 1 more, and 1 <= 1 returns false.
        if (extra == 4 || s.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// A proxy's refusal is worded for the physician already and names the proxy, which is what IT needs
// to hear; the rest the page words by its code.
CommandError transfer_failure(const char* code, std::string failure) {
    if (names_proxy(failure)) return CommandError(std::move(failure));
    return CommandError{code, std::move(failure)};
}

}  // namespace

std::optional<Update> Pending::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(update_, std::nullopt);
}

void Pending::replace(std::optional<Update> update) {
    std::lock_guard lock(mutex_);
    update_ = std::move(update);
}

CommandOutcome guncelleme_kontrol(UpdateContext& context) {
    if (context.settings.updates_off) {
        // Drops an update found earlier, so that guncelleme_kur cannot take it.
        context.pending.replace(std::nullopt);
        return Json(nullptr);
    }
    // Stays empty unless the settings leave the endpoints open and the override is valid UTF-8 and
    // an absolute address; a value that fails these tests is passed over without an error.
    std::optional<std::vector<std::string>> endpoints;
    if (auto value = context.read_endpoint_override && !context.settings.endpoints_fixed
                         ? context.read_endpoint_override()
                         : std::nullopt;
        value && valid_utf8(*value) && is_absolute_address(*value)) {
        endpoints = std::vector<std::string>{*value};
    }
    auto made = Updater::make(context.settings, context.http, std::move(endpoints));
    if (auto* error = std::get_if<std::string>(&made)) return transfer_failure("guncelleme-denetlenemedi", *error);
    auto& updater = std::get<Updater>(made);

    auto checked = updater.check();
    if (auto* error = std::get_if<std::string>(&checked)) return transfer_failure("guncelleme-denetlenemedi", *error);
    auto found = std::get<std::optional<Update>>(std::move(checked));
    Json result = found ? Json{{"version", found->version}} : Json(nullptr);
    // Replaces an earlier find even when nothing newer turned up, whereas the error returns above
    // leave it in place. `result` is built first because the move gives the update away.
    context.pending.replace(std::move(found));
    return result;
}

CommandOutcome guncelleme_kur(UpdateContext& context) {
    // Nothing is downloaded that could not be installed.
    if (context.settings.install_route == InstallRoute::waits_for_it) return CommandError(std::string(update_waits_for_it));
    // Taking empties `pending`: a second call cannot install the same update, and after a failed
    // download or installation a new check is needed.
    auto update = context.pending.take();
    if (!update) return CommandError{"guncelleme-yok", std::string(nothing_pending)};

    auto made = Updater::make(context.settings, context.http);
    if (auto* error = std::get_if<std::string>(&made)) return transfer_failure("guncelleme-indirilemedi", *error);
    auto& updater = std::get<Updater>(made);

    DownloadProgress progress;
    auto downloaded = updater.download(*update, [&](std::size_t length, std::optional<std::uint64_t> total) {
        if (auto payload = progress.on_chunk(length, total)) context.events.emit(std::string(progress_event), *payload);
    });
    if (auto* error = std::get_if<std::string>(&downloaded)) return transfer_failure("guncelleme-indirilemedi", *error);
    auto& package = std::get<DownloadedPackage>(downloaded);

    context.service.stop();
    if (auto error = updater.install(package, context.launcher)) {
        context.service.start_and_store();
        return CommandError{"guncelleme-kurulamadi", *error};
    }
    // Reached only when the installation reported no error; if `end_process` is unset or returns,
    // the page gets null.
    if (context.end_process) context.end_process();
    return Json(nullptr);
}

}  // namespace kalemo::update
