// The stand-in service built for Windows, run as the shell runs it: it ends soon after the process
// named by KALEMO_PARENT_PID ends, and no other socket can bind its port beside it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"

namespace kalemo {
namespace {

// Runs the service as a child process and judges it from outside, by its process handle and by
// what it prints. start() launches it with a pipe as its output, and listening_port() then blocks
// until the first line, which shows that the service is up and on which port. Only after that does
// a test end the parent process or try to bind the port. A Running owns the handles and ends its
// process when it leaves scope, also after a failed assertion.
struct Running {
    PROCESS_INFORMATION info{};
    HANDLE output = nullptr;
    ~Running() {
        if (info.hProcess) {
            TerminateProcess(info.hProcess, 1);
            // Termination is asynchronous: without the wait the process could still hold files
            // that the test deletes next.
            WaitForSingleObject(info.hProcess, INFINITE);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
        if (output) CloseHandle(output);
    }
};

// Starts `command` with KALEMO_PARENT_PID set; its standard output comes back through `run.output`.
void start(Running& run, std::wstring command, unsigned long parent_pid) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE write = nullptr;
    ASSERT_TRUE(CreatePipe(&run.output, &write, &inheritable, 0));
    // Only the write end is for the child, so the read end is taken out of inheritance.
    SetHandleInformation(run.output, HANDLE_FLAG_INHERIT, 0);
    // The child gets a copy of this process's environment, so the variable is set here and removed
    // again after the launch. A `parent_pid` of 0 passes null, which removes the variable.
    SetEnvironmentVariableW(L"KALEMO_PARENT_PID", parent_pid ? std::to_wstring(parent_pid).c_str() : nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const BOOL created = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &run.info);
    SetEnvironmentVariableW(L"KALEMO_PARENT_PID", nullptr);
    // Closed before the assertion, and needed for listening_port(): while this copy of the write
    // end is open, a read would not end when the service dies.
    CloseHandle(write);
    ASSERT_TRUE(created);
}

// The port from the service's "listening on 127.0.0.1:N" line; 0 when it ended before saying so.
unsigned short listening_port(HANDLE output) {
    std::string text;
    char buffer[256];
    DWORD got = 0;
    // The line may arrive in pieces. ReadFile fails once the last write end is closed, which ends
    // the loop for a service that printed no full line.
    while (text.find('\n') == std::string::npos && ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    const auto at = text.find("127.0.0.1:");
    return at == std::string::npos ? 0 : static_cast<unsigned short>(std::stoul(text.substr(at + 10)));
}

std::wstring service_command(const std::filesystem::path& data) {
    // The port is left to the system and read back from the output, so no fixed number can collide
    // with another program.
    return L"\"" + testing::service_program().wstring() + L"\" --port 0 --data-dir \"" + data.wstring() + L"\"";
}

TEST(Win32Service, EndsSoonAfterTheProcessNamedByKalemoParentPidEnds) {
    Running parent;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + testing::helper_program().wstring() + L"\" --sleep 600000";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &parent.info));

    const auto data = testing::temp_file("service-data");
    Running service;
    start(service, service_command(data), parent.info.dwProcessId);
    ASSERT_NE(listening_port(service.output), 0) << "the service did not start";
    // Still running while its parent lives, so the exit below follows from the parent's end.
    EXPECT_EQ(WaitForSingleObject(service.info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    TerminateProcess(parent.info.hProcess, 1);
    // However long a busy machine takes: a service that outlives its parent leaves this test to ctest.
    ASSERT_EQ(WaitForSingleObject(service.info.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    // Starts at 1 so that a failed query cannot pass for the expected 0.
    DWORD status = 1;
    GetExitCodeProcess(service.info.hProcess, &status);
    EXPECT_EQ(status, 0u);
    std::filesystem::remove_all(data);
}

TEST(Win32Service, NoOtherSocketBindsItsPortBesideIt) {
    const auto data = testing::temp_file("service-port");
    {
        // The inner scope ends the service before its data folder is removed.
        Running service;
        start(service, service_command(data), 0);
        const unsigned short port = listening_port(service.output);
        ASSERT_NE(port, 0) << "the service did not start";

        WSADATA wsa;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        SOCKET other = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        BOOL on = TRUE;
        // On Windows this option lets a socket bind a port already in use unless the first socket
        // forbids it, so a plain bind would be the weaker test.
        setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        EXPECT_NE(bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        closesocket(other);
        WSACleanup();
    }
    std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace kalemo
