#include "os/windows/win32_process.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "os/windows/win32_error.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {
namespace {

// The job that holds the service: kill-on-job-close ends it with the shell, also when the shell is
// killed or crashes. Its handle is never closed by us; the system closes it when the shell ends.
HANDLE service_job() {
    static const HANDLE job = [] {
        HANDLE created = CreateJobObjectW(nullptr, nullptr);
        if (!created) return HANDLE{nullptr};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(created);
            return HANDLE{nullptr};
        }
        return created;
    }();
    return job;
}

// Inheritable duplicates of the shell's standard handles, for the child to inherit and nothing else.
class StandardHandles {
public:
    StandardHandles() {
        for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            HANDLE own = GetStdHandle(which);
            HANDLE copy = nullptr;
            if (own && own != INVALID_HANDLE_VALUE &&
                DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                                DUPLICATE_SAME_ACCESS)) {
                copies_.push_back(copy);
            }
            slots_.push_back(copy);
        }
    }
    ~StandardHandles() {
        for (HANDLE h : copies_) CloseHandle(h);
    }
    StandardHandles(const StandardHandles&) = delete;
    StandardHandles& operator=(const StandardHandles&) = delete;

    HANDLE input() const { return slots_[0]; }
    HANDLE output() const { return slots_[1]; }
    HANDLE error() const { return slots_[2]; }
    std::vector<HANDLE>& list() { return copies_; }

private:
    std::vector<HANDLE> slots_;
    std::vector<HANDLE> copies_;
};

// Case-insensitive order of environment names, as the system sorts the block.
struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                    TRUE) == CSTR_LESS_THAN;
    }
};

}  // namespace

Win32ChildProcess::~Win32ChildProcess() {
    // NOTE: INVALID_HANDLE_VALUE waits for a callback already running, so none runs after this.
    if (wait_) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
    CloseHandle(thread_);
    CloseHandle(process_);
}

bool Win32ChildProcess::watch_exit(std::function<void()> ended) {
    if (wait_) return false;
    ended_ = std::move(ended);
    const auto on_end = [](PVOID data, BOOLEAN) { (*static_cast<std::function<void()>*>(data))(); };
    if (!RegisterWaitForSingleObject(&wait_, process_, on_end, &ended_, INFINITE,
                                     WT_EXECUTEONLYONCE | WT_EXECUTEDEFAULT)) {
        wait_ = nullptr;
        return false;
    }
    return true;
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

std::optional<int> Win32ChildProcess::exit_status() {
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD status = 0;
    if (!GetExitCodeProcess(process_, &status)) return -1;
    return static_cast<int>(status);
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

    // NOTE: inheriting with bInheritHandles alone would hand the child every inheritable handle of
    // the shell (a pipe or file another thread just made); the list limits it to the standard three.
    StandardHandles standard;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    std::vector<unsigned char> attributes;
    const bool inherit = !standard.list().empty();
    if (inherit) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)) return last_os_error();
        if (!UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       standard.list().data(), standard.list().size() * sizeof(HANDLE), nullptr,
                                       nullptr)) {
            const OsError error = last_os_error();
            DeleteProcThreadAttributeList(startup.lpAttributeList);
            return error;
        }
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = standard.input();
        startup.StartupInfo.hStdOutput = standard.output();
        startup.StartupInfo.hStdError = standard.error();
    }

    // Suspended until it is in the job, so that nothing it starts escapes the job either.
    PROCESS_INFORMATION info{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                        (inherit ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL created = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherit, flags,
                                        block->data(), nullptr, &startup.StartupInfo, &info);
    const OsError create_error = created ? OsError{} : last_os_error();
    if (inherit) DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!created) return create_error;

    // NOTE: should the job be refused (a system that forbids nested jobs), the service still ends
    // with the shell through its own watch on KALEMO_PARENT_PID.
    if (HANDLE job = service_job()) AssignProcessToJobObject(job, info.hProcess);
    ResumeThread(info.hThread);
    return std::make_unique<Win32ChildProcess>(info.hProcess, info.hThread);
}

}  // namespace kalemo::win32
