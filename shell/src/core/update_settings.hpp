#pragma once
// The update settings compiled into this build: the release feed, the public key the packages are
// signed with, and the platform entry of the manifest that fits the installer this executable was
// packaged for.
#include <optional>
#include <string_view>

#include "core/policy.hpp"
#include "core/updater.hpp"

namespace kalemo::update {

// The text of the minisign public key file given to the build.
std::string_view compiled_public_key_file();

// `installer_kind` is the executable's own record of it ("nsis", "makeself"); without one only the
// platform's plain entry fits.
Settings configured_settings(std::optional<std::string_view> installer_kind);

// Where this copy of the program is installed and with which rights it runs.
struct Installation {
    bool machine_wide = false;
    bool elevated = false;
};

InstallRoute install_route(const Installation& installation, bool user_may_update);

// The institution's feed, switch and install rule over the compiled-in settings.
void apply_policy(Settings& settings, const Policy& policy, const Installation& installation);

}  // namespace kalemo::update
