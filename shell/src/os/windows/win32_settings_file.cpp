#include "os/windows/win32_settings_file.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "os/windows/win32_error.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {

namespace {

// Far above what two keys and a mode take; a larger file is not ours.
constexpr std::size_t largest_file = 64 * 1024;

struct Handle {
    HANDLE value;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
};

std::string failure_text() { return describe(last_os_error()); }

}  // namespace

SettingsFile::Read Win32SettingsFile::read() {
    Handle file{CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.value == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
        return {std::nullopt, failure_text()};
    }
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    for (;;) {
        if (!ReadFile(file.value, buffer, sizeof buffer, &got, nullptr)) return {std::nullopt, failure_text()};
        if (got == 0) break;
        bytes.append(buffer, got);
        if (bytes.size() > largest_file) return {std::nullopt, "dosya cok buyuk"};
    }
    return {std::move(bytes), {}};
}

std::optional<std::string> Win32SettingsFile::replace(std::string_view bytes) {
    const std::wstring temporary = path_ + L".yeni";
    {
        Handle file{CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr)};
        if (file.value == INVALID_HANDLE_VALUE) return failure_text();
        DWORD written = 0;
        if (!WriteFile(file.value, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !FlushFileBuffers(file.value)) {
            const std::string why = failure_text();
            CloseHandle(file.value);
            file.value = INVALID_HANDLE_VALUE;
            DeleteFileW(temporary.c_str());
            return why;
        }
    }
    if (!MoveFileExW(temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string why = failure_text();
        DeleteFileW(temporary.c_str());
        return why;
    }
    return std::nullopt;
}

std::string Win32SettingsFile::where() const { return to_utf8(path_).value_or("ayarlar.json"); }

std::wstring user_settings_path() {
    PWSTR local = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) {
        const std::wstring kalemo = std::wstring(local) + L"\\Kalemo";
        CreateDirectoryW(kalemo.c_str(), nullptr);
        path = kalemo + L"\\ayarlar.json";
    }
    CoTaskMemFree(local);
    return path;
}

}  // namespace kalemo::win32
