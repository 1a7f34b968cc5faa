// The Linux update layer: what the HTTP client refuses before any TLS, and the switches the
// installer is started with. TLS with a real certificate is covered end to end.
#if defined(__linux__) && defined(KALEMO_HAVE_OS_LAYER)
#include <cerrno>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/linux/curl_http.hpp"
#include "os/linux/makeself_installer.hpp"

using namespace kalemo;

namespace {

struct NullSink : update::HttpBodySink {
    bool responded = false;
    bool on_response(int, std::optional<std::uint64_t>) override { return responded = true; }
    bool on_chunk(const char*, std::size_t) override { return true; }
};

std::filesystem::path scratch(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / ("kalemo-linux-update-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

}  // namespace

TEST(CurlHttp, RefusesPlainHttpAndReportsUnreachableServers) {
    linux_os::CurlHttpClient client;
    for (const char* url : {"http://127.0.0.1:9/latest.json", "ftp://127.0.0.1:9/x", "https://127.0.0.1:1/latest.json"}) {
        NullSink sink;
        auto error = client.get(url, {{"Accept", "application/json"}}, sink);
        ASSERT_TRUE(error) << url;
        EXPECT_FALSE(error->empty()) << url;
        EXPECT_FALSE(sink.responded) << url;
    }
}

TEST(MakeselfInstaller, StartsThePackageDetachedWithThePassiveAndRelaunchSwitchesAndRemovesItAfterwards) {
    auto record = scratch("arguments");
    auto package = record.parent_path() / "package" / "kalemo-setup.run";
    std::filesystem::create_directories(package.parent_path());
    {
        std::ofstream out(package);
        out << "#!/bin/sh\n# This script was generated using Makeself 2.4.5\necho \"$@\" > '" << record.string() << ".tmp'\n"
            << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
    }
    linux_os::MakeselfInstallerLauncher launcher;
    ASSERT_EQ(launcher.launch(package), std::nullopt);
    // The launcher does not wait for the installer; this process, its parent, does.
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "--quiet -- --passive --relaunch");
    EXPECT_FALSE(std::filesystem::exists(package.parent_path())) << "the package's folder is left behind";

    auto not_installer = scratch("not-an-installer.run");
    std::ofstream(not_installer) << "MZ\x90";
    EXPECT_EQ(launcher.launch(not_installer), "The update package is not a self-extracting installer");
    std::filesystem::remove_all(record.parent_path());
}
#endif
