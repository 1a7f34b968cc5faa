#include "os/windows/win32_log_files.hpp"

#include "os/windows/win32_private_file.hpp"

namespace kalemo::win32 {
namespace {

std::string read_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[16 * 1024];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

}  // namespace

std::wstring log_folder() {
    std::wstring folder = local_kalemo_path(L"logs");
    if (!folder.empty()) CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

Win32LogFiles::Win32LogFiles(std::wstring folder)
    : current_(folder.empty() ? std::wstring() : folder + L"\\kalemo.log"), before_(current_ + L".1") {
    open();
}

Win32LogFiles::~Win32LogFiles() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

void Win32LogFiles::open() {
    if (current_.empty()) return;
    // NOTE: FILE_APPEND_DATA alone makes every write go to the end, as O_APPEND does; the sharing
    // lets IT read the log while the program runs.
    file_ = CreateFileW(current_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::size_t Win32LogFiles::size() {
    LARGE_INTEGER size{};
    if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &size)) return 0;
    return static_cast<std::size_t>(size.QuadPart);
}

void Win32LogFiles::append(std::string_view bytes) {
    if (file_ == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

void Win32LogFiles::rotate() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    MoveFileExW(current_.c_str(), before_.c_str(), MOVEFILE_REPLACE_EXISTING);
    open();
}

std::string Win32LogFiles::read_all() {
    if (current_.empty()) return {};
    return read_file(before_) + read_file(current_);
}

}  // namespace kalemo::win32
