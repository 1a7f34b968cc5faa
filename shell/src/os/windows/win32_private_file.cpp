#include "os/windows/win32_private_file.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace kalemo::win32 {
namespace {

struct Handle {
    HANDLE value;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
};

std::wstring folder_of(const std::wstring& path) {
    const auto slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring temporary_of(const std::wstring& path) { return path + L".yeni"; }

bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::wstring local_kalemo_path(std::wstring_view name) {
    PWSTR local = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) {
        const std::wstring kalemo = std::wstring(local) + L"\\Kalemo";
        CreateDirectoryW(kalemo.c_str(), nullptr);
        path = kalemo + L"\\" + std::wstring(name);
    }
    CoTaskMemFree(local);
    return path;
}

PrivateFileRead read_private_file(const std::wstring& path, std::size_t largest) {
    Handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr)};
    if (file.value == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return {std::nullopt, missing(code) ? 0 : code};
    }
    std::string bytes;
    char buffer[16 * 1024];
    DWORD got = 0;
    for (;;) {
        if (!ReadFile(file.value, buffer, sizeof buffer, &got, nullptr)) return {std::nullopt, GetLastError()};
        if (got == 0) break;
        bytes.append(buffer, got);
        if (bytes.size() > largest) return {std::nullopt, ERROR_FILE_TOO_LARGE};
    }
    return {std::move(bytes), 0};
}

std::optional<PrivateFileFailure> replace_private_file(const std::wstring& path, std::string_view bytes,
                                                       DWORD attributes) {
    const std::wstring folder = folder_of(path);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return PrivateFileFailure{"klasor", GetLastError()};
    }
    const std::wstring temporary = temporary_of(path);
    {
        Handle file{CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr)};
        if (file.value == INVALID_HANDLE_VALUE) return PrivateFileFailure{"yazma", GetLastError()};
        DWORD written = 0;
        if (!WriteFile(file.value, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !FlushFileBuffers(file.value)) {
            const DWORD code = GetLastError();
            CloseHandle(file.value);
            file.value = INVALID_HANDLE_VALUE;
            DeleteFileW(temporary.c_str());
            return PrivateFileFailure{"yazma", code};
        }
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        DeleteFileW(temporary.c_str());
        return PrivateFileFailure{"yerine-koyma", code};
    }
    return std::nullopt;
}

DWORD remove_private_file(const std::wstring& path) {
    const DWORD code = DeleteFileW(path.c_str()) || missing(GetLastError()) ? 0 : GetLastError();
    DeleteFileW(temporary_of(path).c_str());
    return code;
}

}  // namespace kalemo::win32
