/*
 * Packs the facts and log text it is given into a zip archive returned as bytes, and makes a file
 * name for it. Both functions take the time from the caller, so the same `made` gives the same
 * moment in the name and in `olusturuldu`.
 */
#include "core/support_bundle.hpp"

#include <ctime>

#include "core/identity.hpp"
#include "core/zip_archive.hpp"

namespace kalemo {
namespace {

std::string utc(std::chrono::system_clock::time_point at, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &seconds);
#else
    gmtime_r(&seconds, &tm);
#endif
    char text[40];
    // strftime returns the length it wrote, or 0 when the result does not fit in `text`, which
    // gives an empty string.
    return std::string(text, std::strftime(text, sizeof text, format, &tm));
}

}  // namespace

std::string support_bundle(const SupportFacts& facts, std::string_view recent_log,
                           std::chrono::system_clock::time_point made) {
    const Json info{
        {"urun", std::string(identity::product_name)},
        {"surum", std::string(identity::version)},
        {"olusturuldu", utc(made, "%Y-%m-%dT%H:%M:%SZ")},
        {"sistem", facts.system},
        {"ilke", facts.policy},
        {"vekil", facts.proxy_mode},
        {"tuslar", facts.keys},
        {"servis", facts.service},
    };
    return zip_archive({{"bilgi.json", info.dump(2) + "\n"}, {"kalemo.log", std::string(recent_log)}});
}

std::string support_bundle_name(std::chrono::system_clock::time_point made) {
    return "kalemo-destek-" + utc(made, "%Y%m%d-%H%M%S") + ".zip";
}

}  // namespace kalemo
