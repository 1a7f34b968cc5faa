#pragma once
// The user's own small files under %LOCALAPPDATA%\Kalemo (settings, the window's place, the note
// journal): read whole with a bound, and replaced by writing beside itself and moving over with
// the write gone through, so that a power cut leaves the old file or the new one, never half.
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalemo::win32 {

// %LOCALAPPDATA%\Kalemo followed by `name` ("ayarlar.json", "logs"), the Kalemo folder made when
// missing; empty when the profile has no local application data.
std::wstring local_kalemo_path(std::wstring_view name);

struct PrivateFileRead {
    // Nothing when the file is missing, too large or could not be read.
    std::optional<std::string> bytes;
    // The system's code of the failure; 0 when the file is just not there.
    DWORD error = 0;
};

// A file larger than `largest` is not read (ERROR_FILE_TOO_LARGE).
PrivateFileRead read_private_file(const std::wstring& path, std::size_t largest);

struct PrivateFileFailure {
    // What failed, as a short code for the log ("klasor", "yazma", "yerine-koyma").
    const char* step;
    DWORD error;
};

// Nothing on success. The file's folder is made when missing; `attributes` go on the new file.
std::optional<PrivateFileFailure> replace_private_file(const std::wstring& path, std::string_view bytes,
                                                       DWORD attributes = FILE_ATTRIBUTE_NORMAL);

// Removes the file and any half-written one beside it; the code of a failed removal, else 0.
DWORD remove_private_file(const std::wstring& path);

}  // namespace kalemo::win32
