// One program per session, the owner of the service's port, and a child's end seen without waiting,
// on the Win32 layer under Wine.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#include <gtest/gtest.h>

#include "core/service_port.hpp"
#include "helper_process.hpp"
#include "os/windows/win32_port_table.hpp"
#include "os/windows/win32_single_instance.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

// Runs the session lock, the TCP table and child processes against live Win32 objects made by the
// tests themselves: a window, a loopback socket and a helper process. The port test turns the
// holder counts for one port into a verdict, which changes with the child's id and with the
// closing of the socket. A named event keeps the helper alive until it has been looked at. The
// instance test depends on its order: a claim made while the first is held must fail and also
// restore the minimised window.
TEST(Win32SingleInstance, ASecondStartFindsTheFirstAndBringsItsWindowForward) {
    const wchar_t* mutex = L"Local\\Kalemo.Test.Instance";
    const wchar_t* window_class = L"KalemoTestInstanceWindow";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = window_class;
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, window_class, L"Kalemo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(window);
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));

    auto first = win32::SingleInstance::claim(mutex, window_class);
    ASSERT_TRUE(first);
    EXPECT_FALSE(win32::SingleInstance::claim(mutex, window_class));
    EXPECT_FALSE(IsIconic(window));

    // Once the first has ended, the next start is the first again.
    first.reset();
    EXPECT_TRUE(win32::SingleInstance::claim(mutex, window_class));
    DestroyWindow(window);
}

TEST(Win32PortTable, AddressesThatTakeLoopbackConnections) {
    const std::pair<std::vector<std::uint8_t>, bool> cases[] = {
        {{127, 0, 0, 1}, true},
        {{0, 0, 0, 0}, true},
        {{127, 0, 0, 2}, false},
        {{192, 168, 1, 1}, false},
        {std::vector<std::uint8_t>(16, 0), true},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}, true},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},  // ::1 takes IPv6 only
    };
    for (const auto& [address, takes] : cases) EXPECT_EQ(win32::takes_loopback(address), takes);
}

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST(Win32PortTable, TellsTheChildsListenerFromAnyoneElses) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // The port was left at 0, so the system picked a free one at bind; this call tells which.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const auto port = ntohs(address.sin_port);

    const auto as_child = win32::tcp_table_port_holders(port, GetCurrentProcessId());
    ASSERT_TRUE(as_child);
    // NOTE: Wine lists the socket, but not under the id of the process that holds it.
    if (under_wine()) EXPECT_EQ(as_child->child + as_child->others, 1);
    else EXPECT_EQ(port_verdict(as_child), PortVerdict::ours);
    // With 0 as the child's id the same listener counts as someone else's, under Wine as well.
    EXPECT_EQ(port_verdict(win32::tcp_table_port_holders(port, 0)), PortVerdict::foreign);
    closesocket(listener);
    EXPECT_EQ(port_verdict(win32::tcp_table_port_holders(port, GetCurrentProcessId())), PortVerdict::free);
    WSACleanup();
}

TEST(Win32Process, AnEndedChildIsSeenWithoutWaitingAndKeepsItsId) {
    // Manual reset and unset at first: it exists before the helper starts, and once set it stays
    // set even if the helper begins to wait late.
    HANDLE end = CreateEventW(nullptr, TRUE, FALSE, L"KalemoTestChildEnd");
    ASSERT_TRUE(end);
    auto child = testing::start_helper("--wait-event KalemoTestChildEnd --exit-code 3");
    ASSERT_TRUE(child);
    EXPECT_NE(child->id(), 0u);
    EXPECT_FALSE(child->exit_status().has_value());
    SetEvent(end);
    child->wait();
    EXPECT_EQ(child->exit_status(), 3);
    CloseHandle(end);
}

}  // namespace
}  // namespace kalemo
