// The Linux update layer: what the HTTP client refuses before any TLS, and the switches the
// installer is started with. TLS with a real certificate is covered end to end.
#if defined(__linux__) && defined(KALEMO_HAVE_OS_LAYER)
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/linux/linux_http.hpp"
#include "os/linux/linux_installer.hpp"

using namespace kalemo;

namespace {

// Exercises the HTTP client and the installer launcher with real sockets, processes and files. The
// HTTP cases expect an error text from the client and check through the sink's flag that no
// response began. The launcher case writes a small shell script in place of a package, has it
// started and reads the arguments it got from a record file.
struct NullSink : update::HttpBodySink {
    bool responded = false;
    bool on_response(int, std::optional<std::uint64_t>) override { return responded = true; }
    bool on_chunk(const char*, std::size_t) override { return true; }
};

// The process id keeps runs side by side apart, while calls within one run share the folder.
std::filesystem::path scratch(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / ("kalemo-linux-update-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

}  // namespace

TEST(CurlHttp, RefusesPlainHttpAndReportsUnreachableServers) {
    linux_os::CurlHttpClient client;
    // The first two fail on their scheme; the third has an accepted scheme but a port where
    // normally nothing listens.
    for (const char* url : {"http://127.0.0.1:9/latest.json", "ftp://127.0.0.1:9/x", "https://127.0.0.1:1/latest.json"}) {
        NullSink sink;
        auto error = client.get(url, {{"Accept", "application/json"}}, sink);
        ASSERT_TRUE(error) << url;
        EXPECT_FALSE(error->empty()) << url;
        EXPECT_FALSE(sink.responded) << url;
    }
}

TEST(CurlHttp, AServerThatGoesSilentEndsInAFailureAfterTheStallTime) {
    // Accepts the connection and never says a word, as a feed whose connection hangs.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    // No accept call is needed: the kernel completes the connection from the backlog, so the
    // client gets as far as waiting for an answer.
    ASSERT_EQ(::listen(listener, 1), 0);
    // The port was left at zero for the system to choose a free one, and is read back here for the
    // URL.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

    linux_os::CurlHttpClient client;
    NullSink sink;
    sink.deadlines = {std::chrono::seconds(0), std::chrono::seconds(1)};
    const auto error =
        client.get("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/latest.json", {}, sink);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("time"), std::string::npos) << *error;
    EXPECT_FALSE(sink.responded);
    ::close(listener);
}

TEST(MakeselfInstaller, StartsThePackageDetachedWithThePassiveAndRelaunchSwitchesAndRemovesItAfterwards) {
    auto record = scratch("arguments");
    // The package gets a folder of its own because that folder is gone after the launch; the
    // record lies outside it and survives.
    auto package = record.parent_path() / "package" / "kalemo-setup.run";
    std::filesystem::create_directories(package.parent_path());
    {
        // The inner scope closes the stream before the launch: Linux refuses to execute a file
        // that is still open for writing.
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
    // Makeself keeps what stands before the bare -- for itself and hands the rest to the packaged
    // script.
    EXPECT_EQ(line, "--quiet -- --passive --relaunch");
    EXPECT_FALSE(std::filesystem::exists(package.parent_path())) << "the package's folder is left behind";

    auto not_installer = scratch("not-an-installer.run");
    std::ofstream(not_installer) << "MZ\x90";
    EXPECT_EQ(launcher.launch(not_installer), "The update package is not a self-extracting installer");
    std::filesystem::remove_all(record.parent_path());
}
#endif
