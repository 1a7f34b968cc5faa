#include "os/windows/win32_journal_file.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <iostream>

#include "os/windows/win32_error.hpp"

namespace kalemo::win32 {

namespace {

std::wstring folder_of(const std::wstring& path) {
    const auto slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

void log_failure(const char* what) {
    std::cerr << "Kalemo not gunlugu " << what << ": " << describe(last_os_error()) << '\n';
}

struct Handle {
    HANDLE value;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
};

}  // namespace

std::optional<std::string> Win32JournalFile::read() {
    Handle file{CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.value == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[64 * 1024];
    DWORD got = 0;
    while (ReadFile(file.value, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

bool Win32JournalFile::replace(std::string_view bytes) {
    const std::wstring folder = folder_of(path_);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        log_failure("klasoru olusturulamadi");
        return false;
    }
    const std::wstring temporary = path_ + L".yeni";
    {
        Handle file{CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr)};
        if (file.value == INVALID_HANDLE_VALUE) {
            log_failure("yazilamadi");
            return false;
        }
        DWORD written = 0;
        if (!WriteFile(file.value, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !FlushFileBuffers(file.value)) {
            log_failure("yazilamadi");
            return false;
        }
    }
    if (!MoveFileExW(temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        log_failure("yerine konamadi");
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

void Win32JournalFile::remove() {
    if (!DeleteFileW(path_.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_PATH_NOT_FOUND)
        log_failure("silinemedi");
    DeleteFileW((path_ + L".yeni").c_str());
}

std::wstring journal_path() {
    PWSTR local = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) {
        const std::wstring kalemo = std::wstring(local) + L"\\Kalemo";
        CreateDirectoryW(kalemo.c_str(), nullptr);
        path = kalemo + L"\\not-gunlugu\\not";
    }
    CoTaskMemFree(local);
    return path;
}

}  // namespace kalemo::win32
