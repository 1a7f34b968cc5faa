#pragma once
// The service's process on POSIX: posix_spawn, SIGKILL, waitpid.
#include "core/process.hpp"

namespace kalemo::linux_os {

class PosixProcessSystem final : public ProcessSystem {
public:
    std::optional<std::filesystem::path> executable_dir() override;
    unsigned long current_process_id() override;
    std::vector<std::string> environment() override;
    SpawnResult create(const std::filesystem::path& program, const std::vector<std::string>& environment) override;
};

OsError os_error_from_errno(int code);

}  // namespace kalemo::linux_os
