#pragma once
// The support bundle: one zip archive for hospital IT, with what the program knows of itself
// (versions, the system and the web view's runtime, the policy in force, the proxy mode, the keys
// and the key store, the service's state) in `bilgi.json` and the recent log in `kalemo.log`. The
// log holds no note text by its make (support_log.hpp); the facts are the program's own values.
#include <chrono>
#include <string>
#include <string_view>

#include "core/shell_api.hpp"

namespace kalemo {

struct SupportFacts {
    Json system;  // {"sistem": …, "calisma_ortami": …} from the platform
    Json policy;  // Policy::fixed()
    std::string proxy_mode;
    Json keys;
    Json service;
};

std::string support_bundle(const SupportFacts& facts, std::string_view recent_log,
                           std::chrono::system_clock::time_point made);
// "kalemo-destek-20250314-091502.zip" (UTC).
std::string support_bundle_name(std::chrono::system_clock::time_point made);

// The page puts "Destek paketi yazılamadı: " before it.
inline constexpr std::string_view support_bundle_failure = "dosya kaydedilemedi";

}  // namespace kalemo
