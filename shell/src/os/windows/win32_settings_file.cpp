/*
 * Adapts the private-file helpers to the settings interface: contents and failures pass through
 * `path_`, and system error codes become text a caller can show.
 */
#include "os/windows/win32_settings_file.hpp"

#include <windows.h>

#include "os/windows/win32_error.hpp"
#include "os/windows/win32_private_file.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {

// Far above what two keys and a mode take; a larger file is not ours.
constexpr std::size_t largest_settings_file = 64 * 1024;

// Bytes win; without them, error 0 gives an empty result with no error text, so it stays distinct
// from a failed read.
SettingsFile::Read Win32SettingsFile::read() {
    auto got = read_private_file(path_, largest_settings_file);
    if (got.bytes) return {std::move(got.bytes), {}};
    if (got.error == 0) return {};
    return {std::nullopt, got.error == ERROR_FILE_TOO_LARGE ? std::string("dosya cok buyuk") : describe(os_error(got.error))};
}

std::optional<std::string> Win32SettingsFile::replace(std::string_view bytes) {
    if (const auto failure = replace_private_file(path_, bytes)) return describe(os_error(failure->error));
    return std::nullopt;
}

// A path that cannot be converted to UTF-8 is shown as the bare file name.
std::string Win32SettingsFile::where() const { return to_utf8(path_).value_or("ayarlar.json"); }

std::wstring user_settings_path() { return local_kalemo_path(L"ayarlar.json"); }

}  // namespace kalemo::win32
