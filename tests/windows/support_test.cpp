// The log and the support bundle on Windows: the log's lines capped and rotated once in the user's
// folder and read back in order, and the bundle written once to the user's Downloads.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/support_log.hpp"
#include "os/windows/win32_log_files.hpp"
#include "os/windows/win32_support.hpp"
#include "os/windows/win32_text.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

TEST(Win32Log, LinesAreCappedRotatedOnceAndReadBackInOrder) {
    const std::filesystem::path folder = testing::temp_file("log");
    std::filesystem::create_directories(folder);
    {
        SupportLog log(std::make_unique<win32::Win32LogFiles>(folder.wstring()), 120);
        for (int generation = 1; generation <= 6; ++generation) log.write(LogLine::service_state(LogCode("hazir"), generation));
        const std::string recent = log.recent();
        // Each line is about 50 bytes: two to a file, the oldest gone with the second rotation.
        EXPECT_EQ(recent.find("nesil=1\n"), std::string::npos) << recent;
        EXPECT_LT(recent.find("nesil=5\n"), recent.find("nesil=6\n")) << recent;
        EXPECT_LE(std::filesystem::file_size(folder / "kalemo.log"), 120u);
        EXPECT_TRUE(std::filesystem::exists(folder / "kalemo.log.1"));
    }
    std::filesystem::remove_all(folder);
}

TEST(Win32SupportBundle, WrittenOnceToDownloadsWithTheSystemsFacts) {
    const std::string name = "kalemo-destek-test-" + std::to_string(GetCurrentProcessId()) + ".zip";
    const auto path = win32::save_for_user(name, "PK-bytes");
    ASSERT_TRUE(path);
    EXPECT_NE(path->find("Downloads"), std::string::npos) << *path;
    const std::filesystem::path file(*win32::to_utf16(*path));
    EXPECT_EQ(testing::read_file(file), "PK-bytes");
    // An archive of the same name is never overwritten.
    EXPECT_FALSE(win32::save_for_user(name, "other"));
    std::filesystem::remove(file);

    const Json facts = win32::system_facts();
    EXPECT_EQ(facts["sistem"].get<std::string>().rfind("Windows ", 0), 0u) << facts.dump();
    EXPECT_EQ(facts["calisma_ortami"].get<std::string>().rfind("WebView2 ", 0), 0u) << facts.dump();
}

}  // namespace
}  // namespace kalemo
