/*
 * Converts strictly between UTF-8 and UTF-16, measuring first and then writing, and gives nothing
 * for malformed input.
 */
#include "os/windows/win32_text.hpp"

#include <climits>

#include <windows.h>

namespace kalemo::win32 {

std::optional<std::wstring> to_utf16(std::string_view utf8) {
    // The API returns 0 for an empty input, the same as for failure, so this case is answered
    // beforehand.
    if (utf8.empty()) return std::wstring();
    if (utf8.size() > INT_MAX) return std::nullopt;
    const int in = static_cast<int>(utf8.size());
    // With an explicit length no terminator is counted: the two bytes of "é" give a size of 1.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring out(static_cast<size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, out.data(), size) != size)
        return std::nullopt;
    return out;
}

std::optional<std::string> to_utf8(std::wstring_view utf16) {
    if (utf16.empty()) return std::string();
    if (utf16.size() > INT_MAX) return std::nullopt;
    const int in = static_cast<int>(utf16.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), in, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string out(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), in, out.data(), size, nullptr,
                            nullptr) != size)
        return std::nullopt;
    return out;
}

}  // namespace kalemo::win32
