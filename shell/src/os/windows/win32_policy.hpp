#pragma once
// The institution's policy on Windows: the values under "Software\Policies\Kalemo", the user's
// (HKCU) first and the machine's (HKLM) after them, so that the machine's win. Strings are taken as
// they are, DWORDs as decimal text; other kinds are refused by name.
#include <windows.h>

#include <ostream>
#include <vector>

#include "core/policy.hpp"

namespace kalemo::win32 {

inline constexpr const wchar_t* policy_key = L"Software\\Policies\\Kalemo";

std::vector<PolicyEntry> policy_entries(HKEY root, std::vector<std::string>& refusals);

// Refused values are written to `errors`, one line each.
Policy read_policy(std::ostream& errors);

}  // namespace kalemo::win32
