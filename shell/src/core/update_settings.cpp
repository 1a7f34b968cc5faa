/*
 * Builds the updater's settings in two steps: first from what the build fixed, such as platform,
 * key and version, then from the institution's policy. The second step overwrites fields of the
 * settings it is handed, so it has to come last. It also settles whether this copy may replace
 * itself.
 */
#include "core/update_settings.hpp"

#include <system_error>

#include <sodium.h>

#include "core/identity.hpp"

namespace kalemo::update {
namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view arch = "aarch64";
#else
constexpr std::string_view arch = "unknown";
#endif

#if defined(_WIN32)
constexpr std::string_view os = "windows";
constexpr std::string_view package_file = "kalemo-setup.exe";
#else
constexpr std::string_view os = "linux";
constexpr std::string_view package_file = "kalemo-setup.run";
#endif

// The encoded length counts a closing NUL: three bytes need a buffer of five, cut to four
// characters at the end.
std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

}  // namespace

Settings configured_settings(std::optional<std::string_view> installer_kind) {
    Settings settings;
    settings.endpoints = {
        "https://github.com/kalemo-app/kalemo-indir/releases/latest/download/latest.json",
        "https://kalemo.app/latest.json",
    };
    settings.public_key = base64(compiled_public_key_file());
    settings.require_signed_version = true;
    settings.current_version = std::string(identity::version);
    std::string platform = std::string(os) + "-" + std::string(arch);
    // On 64-bit x86 Windows, "nsis" gives windows-x86_64-nsis ahead of windows-x86_64. An empty
    // kind counts as none, or the key would end in a bare dash.
    if (installer_kind && !installer_kind->empty()) settings.platform_keys.push_back(platform + "-" + std::string(*installer_kind));
    settings.platform_keys.push_back(platform);
    settings.package_file_name = std::string(package_file);
    std::error_code ec;
    settings.temp_root = std::filesystem::temp_directory_path(ec);
    if (ec) settings.temp_root = ".";
    return settings;
}

// The permission matters only to a machine-wide copy without elevation; any other goes as_user
// even when it is false.
InstallRoute install_route(const Installation& installation, bool user_may_update) {
    if (!installation.machine_wide || installation.elevated) return InstallRoute::as_user;
    return user_may_update ? InstallRoute::ask_for_rights : InstallRoute::waits_for_it;
}

void apply_policy(Settings& settings, const Policy& policy, const Installation& installation) {
    if (policy.update_feed()) {
        // Replaces the built-in list instead of extending it, so neither compiled-in address stays
        // as a fallback.
        settings.endpoints = {*policy.update_feed()};
        settings.endpoints_fixed = true;
    }
    settings.updates_off = policy.updates_off();
    settings.install_route = install_route(installation, policy.user_may_update());
}

}  // namespace kalemo::update
