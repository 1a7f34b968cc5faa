#pragma once
// The update settings compiled into this build: the release feed, the public key the packages are
// signed with, and the platform entry of the manifest that fits this build's installer.
#include <string_view>

#include "core/updater.hpp"

namespace kalemo::update {

// The text of the minisign public key file given to the build.
std::string_view compiled_public_key_file();

Settings configured_settings();

}  // namespace kalemo::update
