// Who holds a port on Linux: the socket tables of /proc/net and the child's open files.
#if defined(__linux__) && defined(KALEMO_HAVE_OS_LAYER)
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "os/linux/linux_process.hpp"
#include "os/linux/linux_port_table.hpp"

namespace kalemo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The column titles that open a socket table. Both sample tables start with them, and on their own
// they must yield no listener.
constexpr std::string_view header =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string row(std::string_view local, std::string_view state, std::string_view inode) {
    return "   0: " + std::string(local) + " 00000000:0000 " + std::string(state) +
           " 00000000:00000000 00:00000000 00000000  1000        0 " + std::string(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ProcNetTable, FindsTheListenersThatTakeLoopbackConnectionsOnThePort) {
    // Each row differs from a match in one respect, so a dropped check shows up as an extra inode.
    // The last line has no columns to read and must be passed over.
    const std::string ipv4 = std::string(header) +
        row("0100007F:BACD", "0A", "11") +   // 127.0.0.1:47821, listening
        row("00000000:BACD", "0A", "12") +   // every address
        row("0200007F:BACD", "0A", "13") +   // 127.0.0.2 does not take 127.0.0.1
        row("0100007F:BACE", "0A", "14") +   // another port
        row("0100007F:BACD", "01", "15") +   // an established connection, not a listener
        row("0101A8C0:BACD", "0A", "16") +   // 192.168.1.1
        "garbage line\n";
    EXPECT_THAT(linux_os::loopback_listeners(ipv4, 47821), ElementsAre(11u, 12u));

    // An IPv6 address is four 32-bit words, each with its bytes reversed: the FFFF0000 and
    // 0100007F at the end of row 22 are ::ffff:127.0.0.1.
    const std::string ipv6 = std::string(header) +
        row("00000000000000000000000000000000:BACD", "0A", "21") +  // ::, dual stack
        row("0000000000000000FFFF00000100007F:BACD", "0A", "22") +  // ::ffff:127.0.0.1
        row("00000000000000000000000001000000:BACD", "0A", "23") +  // ::1 takes IPv6 only
        row("000080FE00000000FF005450B6AD1DFE:BACD", "0A", "24");   // a link-local address
    EXPECT_THAT(linux_os::loopback_listeners(ipv6, 47821), ElementsAre(21u, 22u));
    EXPECT_THAT(linux_os::loopback_listeners(header, 47821), IsEmpty());
}

// A listening loopback socket for the length of a scope. The port stays 0 when any step of the
// setup fails, so a test can check it before use.
struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The address still has port 0 here, so the kernel picks a free one; getsockname then
        // writes the chosen number back into the same struct.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    int fd = -1;
    std::uint16_t port = 0;
};

TEST(ProcPortTable, TellsTheChildsListenerFromAnyoneElses) {
    std::uint16_t port = 0;
    {
        Listener mine;
        ASSERT_NE(mine.port, 0);
        port = mine.port;
        // The test process holds the socket itself, so passing its own pid makes it play the
        // child. With 0 below, the same socket counts among the others.
        const auto as_child = linux_os::proc_port_holders(port, static_cast<unsigned long>(::getpid()));
        ASSERT_TRUE(as_child);
        EXPECT_EQ(as_child->child, 1);
        EXPECT_EQ(as_child->others, 0);
        const auto no_child = linux_os::proc_port_holders(port, 0);
        EXPECT_EQ(no_child->child, 0);
        EXPECT_EQ(no_child->others, 1);
    }
    // The listener closed at the end of the block, so neither count may still include it.
    const auto freed = linux_os::proc_port_holders(port, static_cast<unsigned long>(::getpid()));
    EXPECT_EQ(freed->child + freed->others, 0);
}

TEST(ProcPortTable, AStartedChildIsFoundListeningAndItsEndIsSeenWithoutWaiting) {
    std::uint16_t port = 0;
    {
        // The probe only finds a free port number. It must close before the child starts, or the
        // child could not listen there.
        Listener probe;
        port = probe.port;
    }
    ::setenv("TEST_CHILD_FLAGS", ("--listen " + std::to_string(port) + " --sleep 60000").c_str(), 1);
    linux_os::PosixProcessSystem processes;
    auto result = processes.create(KALEMO_TEST_CHILD, processes.environment());
    ::unsetenv("TEST_CHILD_FLAGS");
    auto* child = std::get_if<std::unique_ptr<ChildProcess>>(&result);
    ASSERT_TRUE(child);
    ChildProcess& process = **child;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The child needs time to start, so its socket is polled for up to 30 seconds. An early exit
    // fails at once instead of using up the deadline.
    while (linux_os::proc_port_holders(port, process.id())->child == 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(process.exit_status()) << "the child ended before it listened";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(port_verdict(linux_os::proc_port_holders(port, process.id())), PortVerdict::ours);
    // The socket is the same, but a different pid is named as the child, so its holder is now a
    // stranger.
    EXPECT_EQ(port_verdict(linux_os::proc_port_holders(port, process.id() + 1)), PortVerdict::foreign);
    EXPECT_FALSE(process.exit_status());

    process.kill();
    process.wait();
    // A child ended by a signal reports 128 plus the signal number: SIGKILL is 9, which gives 137.
    EXPECT_EQ(process.exit_status(), 128 + 9);
    process.kill();  // an ended, reaped child is never signalled again
}

}  // namespace
}  // namespace kalemo
#endif
