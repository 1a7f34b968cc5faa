#pragma once
// UTF-8 (the core's strings) to UTF-16 (every W function of Win32) and back. Invalid input is
// refused rather than patched with replacement characters: a changed patient text is worse than none.
#include <optional>
#include <string>
#include <string_view>

namespace kalemo::win32 {

std::optional<std::wstring> to_utf16(std::string_view utf8);
std::optional<std::string> to_utf8(std::wstring_view utf16);

}  // namespace kalemo::win32
