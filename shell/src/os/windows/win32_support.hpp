#pragma once
// The support bundle's Windows parts: the system and the web view's runtime, the proxy mode, and the
// folder the physician finds the bundle in (Downloads, else the Desktop, else the profile folder).
#include <optional>
#include <string>

#include "core/shell_api.hpp"

namespace kalemo::win32 {

Json system_facts();
std::string proxy_mode();
std::optional<std::string> save_for_user(const std::string& name, const std::string& bytes);

}  // namespace kalemo::win32
