#pragma once
// The institution's policy on Linux: "Name=value" lines in /etc/kalemo/policy.conf, or in the file
// KALEMO_POLICY_FILE names. No file: no policy.
#include <ostream>

#include "core/policy.hpp"

namespace kalemo::linux_os {

inline constexpr const char* policy_file = "/etc/kalemo/policy.conf";

// Refused values and an unreadable file are written to `errors`, one line each.
Policy read_policy(std::ostream& errors);

}  // namespace kalemo::linux_os
