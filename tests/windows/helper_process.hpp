#pragma once
// The helper program started as the shell starts its service: through the shell's own process code,
// with its flags in TEST_HELPER_FLAGS. It ends with the test program at the latest (the service's job).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "os/windows/win32_process.hpp"
#include "test_support.hpp"

namespace kalemo::testing {

// This process's environment with `flags` for the helper.
inline std::vector<std::string> helper_environment(const std::string& flags) {
    auto environment = win32::Win32ProcessSystem().environment();
    environment.push_back("TEST_HELPER_FLAGS=" + flags);
    return environment;
}

// Null, with the system's reason as a test failure, when it could not be started.
inline std::unique_ptr<win32::Win32ChildProcess> start_helper(const std::vector<std::string>& environment) {
    auto result = win32::Win32ProcessSystem().create(helper_program(), environment);
    if (auto* error = std::get_if<OsError>(&result)) {
        ADD_FAILURE() << "the helper did not start: " << describe(*error);
        return nullptr;
    }
    return std::unique_ptr<win32::Win32ChildProcess>(
        static_cast<win32::Win32ChildProcess*>(std::get<std::unique_ptr<ChildProcess>>(result).release()));
}

inline std::unique_ptr<win32::Win32ChildProcess> start_helper(const std::string& flags) {
    return start_helper(helper_environment(flags));
}

}  // namespace kalemo::testing
