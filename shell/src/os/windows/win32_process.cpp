#include "os/windows/win32_process.hpp"

#include <algorithm>
#include <map>

#include "os/windows/win32_error.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {
namespace {

// Case-insensitive order of environment names, as the system sorts the block.
struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                    TRUE) == CSTR_LESS_THAN;
    }
};

}  // namespace

Win32ChildProcess::~Win32ChildProcess() {
    CloseHandle(thread_);
    CloseHandle(process_);
}

void Win32ChildProcess::kill() {
    // A process that has already ended refuses with access denied; like every other failure, that
    // is not the caller's concern.
    TerminateProcess(process_, 1);
}

void Win32ChildProcess::wait() {
    if (WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) return;
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
}

std::optional<std::filesystem::path> Win32ProcessSystem::executable_dir() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::nullopt;
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        if (path.size() >= 32768) return std::nullopt;
        path.resize(path.size() * 2);
    }
}

unsigned long Win32ProcessSystem::current_process_id() {
    return GetCurrentProcessId();
}

std::vector<std::string> Win32ProcessSystem::environment() {
    std::vector<std::string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return entries;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        if (auto utf8 = to_utf8(entry)) entries.push_back(std::move(*utf8));
    }
    FreeEnvironmentStringsW(block);
    return entries;
}

std::optional<std::wstring> environment_block(const std::vector<std::string>& environment) {
    std::map<std::wstring, std::wstring, NameLess> entries;
    for (const std::string& entry : environment) {
        auto wide = to_utf16(entry);
        if (!wide) return std::nullopt;
        // Entries such as "=C:=C:\\dir" (the per-drive folders) have a name that starts with "=".
        const size_t equals = wide->find(L'=', 1);
        std::wstring name = wide->substr(0, equals);
        entries.erase(name);
        entries.emplace(std::move(name), std::move(*wide));
    }
    std::wstring block;
    for (const auto& [name, entry] : entries) {
        block += entry;
        block += L'\0';
    }
    if (entries.empty()) block += L'\0';
    block += L'\0';
    return block;
}

SpawnResult Win32ProcessSystem::create(const std::filesystem::path& program,
                                       const std::vector<std::string>& environment) {
    auto block = environment_block(environment);
    if (!block) return os_error(ERROR_BAD_ENVIRONMENT);
    const std::wstring application = program.wstring();
    std::wstring command_line = L"\"" + application + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, block->data(), nullptr, &startup, &info))
        return last_os_error();
    return std::make_unique<Win32ChildProcess>(info.hProcess, info.hThread);
}

}  // namespace kalemo::win32
