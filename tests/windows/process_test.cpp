// The service's process on Windows against the helper program: the environment it gets, the
// terminate-and-wait path and the line for a missing executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/backend.hpp"
#include "os/windows/win32_process.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Win32Process, TheServiceReadsTheShellsProcessIdInPlaceOfAnInheritedOne) {
    win32::Win32ProcessSystem system;
    const auto out = testing::temp_file("environment.txt");
    auto environment = system.environment();
    environment.push_back("kalemo_parent_pid=999");  // names differ only in case on Windows
    environment.push_back("TEST_HELPER_FLAGS=--print-environment " + out.string());
    environment.push_back("KALEMO_NOT=çğıöşü İ");
    auto result = system.create(testing::helper_program(),
                                service_environment(environment, system.current_process_id()));
    auto* child = std::get_if<std::unique_ptr<ChildProcess>>(&result);
    ASSERT_TRUE(child) << describe(std::get<OsError>(result));
    (*child)->wait();

    const auto entries = lines(testing::read_file(out));
    EXPECT_THAT(entries, Contains("KALEMO_PARENT_PID=" + std::to_string(GetCurrentProcessId())));
    EXPECT_THAT(entries, Not(Contains("kalemo_parent_pid=999")));
    EXPECT_THAT(entries, Contains("KALEMO_NOT=çğıöşü İ"));
    std::filesystem::remove(out);
}

TEST(Win32Process, TerminateEndsTheServiceWithExitCode1AndWaitReturnsOnlyAfterwards) {
    win32::Win32ProcessSystem system;
    auto environment = system.environment();
    environment.push_back("TEST_HELPER_FLAGS=--sleep 60000");
    auto result = system.create(testing::helper_program(), environment);
    auto* child = std::get_if<std::unique_ptr<ChildProcess>>(&result);
    ASSERT_TRUE(child);
    HANDLE process = static_cast<win32::Win32ChildProcess&>(**child).process_handle();
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    (*child)->kill();
    (*child)->wait();
    DWORD status = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, &status));
    EXPECT_EQ(status, 1u);
    (*child)->kill();  // already ended: silently nothing
}

TEST(Win32Process, AMissingServiceGivesTheLineWithItsFullPathAndTheSystemsText) {
    struct MissingFolder final : ProcessSystem {
        win32::Win32ProcessSystem real;
        std::optional<std::filesystem::path> executable_dir() override { return testing::temp_file("no-such-dir"); }
        unsigned long current_process_id() override { return real.current_process_id(); }
        std::vector<std::string> environment() override { return real.environment(); }
        SpawnResult create(const std::filesystem::path& p, const std::vector<std::string>& e) override {
            return real.create(p, e);
        }
    } system;
    std::ostringstream errors;
    EXPECT_EQ(backend_baslat(system, errors), nullptr);
    const std::string path = (testing::temp_file("no-such-dir") / "backend" / "kalemo-backend.exe").string();
    EXPECT_THAT(errors.str(), HasSubstr("Kalemo backend baslatilamadi (" + path + "): "));
    EXPECT_THAT(errors.str(), ::testing::EndsWith(" (os error 3)\n"));  // the path does not exist
}

TEST(Win32Process, TheEnvironmentBlockIsSortedWithoutRegardToCaseAndEndsInTwoZeros) {
    const auto block = win32::environment_block({"b=2", "A=1", "=C:=C:\\x", "a=3"});
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, std::wstring(L"=C:=C:\\x\0a=3\0b=2\0\0", 18));
    EXPECT_EQ(*win32::environment_block({}), std::wstring(L"\0\0", 2));
    EXPECT_FALSE(win32::environment_block({"BAD=\xFF"}));
}

}  // namespace
}  // namespace kalemo
