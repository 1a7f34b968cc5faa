#pragma once
// The service's process on Windows: CreateProcessW with an explicit UTF-16 environment block, no
// console window, the shell's three standard handles and no other, inside a job that ends it when the
// shell ends; TerminateProcess with exit code 1, WaitForSingleObject, and a pool wait for its end.
#include <windows.h>

#include <functional>

#include "core/process.hpp"

namespace kalemo::win32 {

class Win32ChildProcess final : public ChildProcess {
public:
    Win32ChildProcess(HANDLE process, HANDLE thread) : process_(process), thread_(thread) {}
    ~Win32ChildProcess() override;
    Win32ChildProcess(const Win32ChildProcess&) = delete;
    Win32ChildProcess& operator=(const Win32ChildProcess&) = delete;

    void kill() override;
    void wait() override;
    std::optional<int> exit_status() override;
    unsigned long id() const override { return GetProcessId(process_); }
    // A wait on the process handle in the system's thread pool.
    bool watch_exit(std::function<void()> ended) override;
    HANDLE process_handle() const { return process_; }

private:
    HANDLE process_;
    HANDLE thread_;
    HANDLE wait_ = nullptr;
    std::function<void()> ended_;
};

class Win32ProcessSystem final : public ProcessSystem {
public:
    std::optional<std::filesystem::path> executable_dir() override;
    unsigned long current_process_id() override;
    std::vector<std::string> environment() override;
    SpawnResult create(const std::filesystem::path& program, const std::vector<std::string>& environment) override;
};

// The block CreateProcessW takes: "NAME=value\0" entries sorted by name without regard to case, a
// closing "\0". Names differ only in case on Windows, so of two entries for one name the later wins.
// Nothing when an entry is not valid UTF-8.
std::optional<std::wstring> environment_block(const std::vector<std::string>& environment);

}  // namespace kalemo::win32
