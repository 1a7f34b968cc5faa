// The service's process on Windows against the helper program: the environment it gets, the handles
// it inherits, the terminate-and-wait path, the line for a missing executable, and the job that ends
// it with a shell that is killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <utility>

#include "core/backend.hpp"
#include "helper_process.hpp"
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
    const auto out = testing::temp_file("environment.txt");
    auto environment = testing::helper_environment("--print-environment " + out.string());
    environment.push_back("kalemo_parent_pid=999");  // names differ only in case on Windows
    environment.push_back("KALEMO_NOT=çğıöşü İ");
    auto child = testing::start_helper(service_environment(environment, GetCurrentProcessId()));
    ASSERT_TRUE(child);
    child->wait();

    const auto entries = lines(testing::read_file(out));
    EXPECT_THAT(entries, Contains("KALEMO_PARENT_PID=" + std::to_string(GetCurrentProcessId())));
    EXPECT_THAT(entries, Not(Contains("kalemo_parent_pid=999")));
    EXPECT_THAT(entries, Contains("KALEMO_NOT=çğıöşü İ"));
    std::filesystem::remove(out);
}

TEST(Win32Process, TerminateEndsTheServiceWithExitCode1AndWaitReturnsOnlyAfterwards) {
    auto child = testing::start_helper("--sleep 600000");
    ASSERT_TRUE(child);
    HANDLE process = child->process_handle();
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    child->kill();
    child->wait();
    DWORD status = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, &status));
    EXPECT_EQ(status, 1u);
    child->kill();  // already ended: silently nothing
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

TEST(Win32Process, TheServiceInheritsTheShellsStandardHandlesAndNoOtherInheritableHandle) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, &inheritable, 0));
    // An inheritable event that a child can set only if it inherited it.
    HANDLE other = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_TRUE(other);
    const std::string flags = "--say merhaba --signal-handle " + std::to_string(reinterpret_cast<std::uintptr_t>(other));

    HANDLE own_output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, write);
    auto child = testing::start_helper(flags);
    SetStdHandle(STD_OUTPUT_HANDLE, own_output);
    CloseHandle(write);
    ASSERT_TRUE(child);
    child->wait();

    std::string output;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    CloseHandle(read);
    EXPECT_THAT(lines(output), ::testing::ElementsAre("merhaba")) << "the shell's standard output";
    EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "another handle was inherited";

    // The same child started by inheriting every inheritable handle does reach the event.
    std::wstring command = L"\"" + testing::helper_program().wstring() + L"\" --signal-handle " +
                           std::to_wstring(reinterpret_cast<std::uintptr_t>(other));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &info));
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(other);
}

TEST(Win32Process, AShellEndedByTerminateProcessLeavesNoServiceRunning) {
    // The shell as installed (on the test-only web view runtime), with the helper as its service: the
    // helper does not watch its parent, so only the shell's job can end it.
    win32::Win32ProcessSystem system;
    const auto folder = testing::temp_file("installed");
    std::filesystem::create_directories(folder / "backend");
    std::filesystem::copy_file(testing::desktop_program(), folder / "kalemo-desktop.exe");
    std::filesystem::copy_file(testing::test_runtime(), folder / "WebView2Loader.dll");
    std::filesystem::copy_file(testing::helper_program(), folder / "backend" / "kalemo-backend.exe");
    const auto pid_file = testing::temp_file("service.pid");
    std::filesystem::remove(pid_file);

    auto environment = system.environment();
    environment.push_back("TEST_HELPER_FLAGS=--write-pid " + pid_file.string() + " --sleep 600000");
    environment.push_back("FAKE_WEBVIEW2_NAVIGATES=1");
    auto block = win32::environment_block(environment);
    ASSERT_TRUE(block);
    std::wstring command = L"\"" + (folder / "kalemo-desktop.exe").wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION shell{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                               block->data(), nullptr, &startup, &shell));
    CloseHandle(shell.hThread);
    // A shell left running would keep F8 and F9 from the tests after this one.
    struct EndShell {
        HANDLE process;
        ~EndShell() {
            if (!process) return;
            TerminateProcess(process, 1);
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
    } end_shell{shell.hProcess};

    // Under Wine the renamed file can be seen before it can be read: wait for the number itself.
    DWORD service_pid = 0;
    ASSERT_TRUE(testing::pump_until(
        [&] {
            const auto text = testing::read_file(pid_file);
            if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
                service_pid = static_cast<DWORD>(std::stoul(text));
                return true;
            }
            return WaitForSingleObject(shell.hProcess, 0) == WAIT_OBJECT_0;
        }))
        << "the shell did not start its service";
    ASSERT_NE(service_pid, 0u) << "the shell ended without starting its service";
    HANDLE service = OpenProcess(SYNCHRONIZE, FALSE, service_pid);
    ASSERT_TRUE(service);
    EXPECT_EQ(WaitForSingleObject(service, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    TerminateProcess(shell.hProcess, 1);
    WaitForSingleObject(shell.hProcess, INFINITE);
    CloseHandle(std::exchange(end_shell.process, nullptr));
    // However long a busy machine takes: a service that outlives its shell leaves this test to ctest.
    EXPECT_EQ(WaitForSingleObject(service, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(service);
    std::filesystem::remove_all(folder);
    std::filesystem::remove(pid_file);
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
