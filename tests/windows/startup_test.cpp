// kalemo-desktop.exe with the real WebView2 loader on a machine without the WebView2 runtime (Wine
// has none): the start-up failure, before any service is started.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.hpp"

namespace kalemo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The build's output folder, a path of the build machine seen through Wine's Z: drive.
fs::path out_dir() {
    // Each char is widened on its own, so the path has to be ASCII; the -1 drops the terminating
    // zero. "/build/out" becomes "Z:\build\out".
    std::wstring path = L"Z:" + std::wstring(KALEMO_OUT_DIR, KALEMO_OUT_DIR + sizeof(KALEMO_OUT_DIR) - 1);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

// The program with the real loader beside it and the helper program as its service, which writes
// its command line to `service_started` if it is ever started.
class WithoutRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testing::temp_file("no-runtime");
        fs::create_directories(folder_ / "backend");
        fs::copy_file(out_dir() / "kalemo-desktop.exe", folder_ / "kalemo-desktop.exe");
        fs::copy_file(out_dir() / "WebView2Loader.dll", folder_ / "WebView2Loader.dll");
        fs::copy_file(testing::helper_program(), folder_ / "backend" / "kalemo-backend.exe");
        service_started_ = folder_ / "service-started.txt";
        // Set in the test's own environment, which start() lets the program inherit and the
        // program's service would inherit in turn.
        SetEnvironmentVariableW(L"TEST_HELPER_FLAGS", (L"--print-args " + service_started_.wstring()).c_str());
    }
    // Runs after a failed assertion too. The variable is cleared so that helpers started by later
    // tests do not pick up these flags, and the error code keeps a file still in use from throwing
    // here.
    void TearDown() override {
        SetEnvironmentVariableW(L"TEST_HELPER_FLAGS", nullptr);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Starts the program; its standard error goes to `error_file`, or nowhere when that is empty.
    PROCESS_INFORMATION start(const fs::path& error_file) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE error = nullptr;
        if (!error_file.empty()) {
            error = CreateFileW(error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // Set even without an error file: the null handles then keep the program from using the
        // test's own standard error.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = error;
        PROCESS_INFORMATION process{};
        std::wstring command = L"\"" + (folder_ / "kalemo-desktop.exe").wstring() + L"\"";
        const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                            folder_.c_str(), &startup, &process);
        // The program holds its own inherited copy.
        if (error) CloseHandle(error);
        EXPECT_TRUE(started);
        // The caller owns both handles and gives them up through exit_status(), which may be
        // called once per process. After a failed launch the structure is all zeros.
        return process;
    }

    static DWORD exit_status(PROCESS_INFORMATION& process) {
        // Stays 0 if the query fails, which does not match the 101 the tests expect.
        DWORD status = 0;
        EXPECT_EQ(WaitForSingleObject(process.hProcess, INFINITE), WAIT_OBJECT_0);
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return status;
    }

    fs::path folder_;
    fs::path service_started_;
};

TEST_F(WithoutRuntime, StopsWithStatus101AndTheStartupLineAndStartsNoService) {
    const fs::path error_file = folder_ / "stderr.txt";
    PROCESS_INFORMATION process = start(error_file);
    EXPECT_EQ(exit_status(process), 101u);
    const std::string line = testing::read_file(error_file);
    // rfind from position 0 matches only at the very start, so any output ahead of the start-up
    // line fails the test.
    EXPECT_EQ(line.rfind("Kalemo masaustu uygulamasi baslatilamadi: Microsoft Edge WebView2 Runtime", 0), 0u)
        << line;
    // Looked at only after the program has ended, when it can no longer start a service.
    EXPECT_FALSE(fs::exists(service_started_));
}

TEST_F(WithoutRuntime, StartedFromItsIconItSaysSoInAMessageBox) {
    PROCESS_INFORMATION process = start({});
    struct Search {
        DWORD process_id;
        HWND box = nullptr;
    } search{process.dwProcessId};
    testing::pump_until(
        [&] {
            EnumWindows(
                [](HWND window, LPARAM data) {
                    auto* s = reinterpret_cast<Search*>(data);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    wchar_t type[32] = {};
                    GetClassNameW(window, type, 32);
                    if (owner == s->process_id && std::wstring(type) == L"#32770" && IsWindowVisible(window)) {
                        s->box = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            // A program that has ended shows no box any more: the test fails rather than waits.
            return search.box != nullptr || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        });
    ASSERT_NE(search.box, nullptr) << "the program ended with status " << exit_status(process)
                                   << " without showing a message box";
    std::wstring text;
    EnumChildWindows(
        search.box,
        [](HWND child, LPARAM data) {
            wchar_t part[1024] = {};
            GetWindowTextW(child, part, 1024);
            *reinterpret_cast<std::wstring*>(data) += std::wstring(part) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    EXPECT_NE(text.find(L"Kalemo başlatılamadı"), std::wstring::npos);
    EXPECT_NE(text.find(L"Microsoft Edge WebView2 Runtime"), std::wstring::npos);
    PostMessageW(search.box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(exit_status(process), 101u);
    EXPECT_FALSE(fs::exists(service_started_));
}

}  // namespace
}  // namespace kalemo
