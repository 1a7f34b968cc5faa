// The real window `main` with its WebView2 host and the page host, on the test-only runtime: the
// system's close goes through the page as on Linux, and notices wait for the page.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "WebView2.h"
#include "core/command_table.hpp"
#include "core/context.hpp"
#include "core/page_host.hpp"
#include "os/windows/win32_run.hpp"
#include "os/windows/win32_window.hpp"
#include "support/fake_webview2.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

// Opens the main window on the fake runtime and plays the page's part by raising the fake's
// events, then judges the shell by the fake's call log and by whether the window still exists.
// SetUp opens the window before each test; document() must come before messages are expected to
// arrive, as the fake discards posts made earlier. page_says() sends what the page's script would
// send, and questions() counts the close questions posted back. Much of the work runs from the
// thread's message loop, so the tests pump messages before they look at results.
class MainWindowPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake's log outlives a test because the DLL stays loaded. Before the first load there
        // is no module and nothing to clear.
        if (GetModuleHandleW(L"WebView2Loader.dll")) call<FakeClear>("fake_webview2_clear")();
        opened_ = win32::open_main_window(page_host_, WindowConfig{}, compiled_pages());
        ASSERT_TRUE(opened_.main) << opened_.error;
        window_ = opened_.main->window;
        ShowWindow(window_, SW_SHOW);
    }

    template <typename F>
    F call(const char* name) {
        return reinterpret_cast<F>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"WebView2Loader.dll"), name)));
    }
    std::string calls() { return call<FakeCalls>("fake_webview2_calls")(); }

    // The document starts, as the runtime reports a navigation to the page.
    void document() { call<FakeNavigation>("fake_webview2_navigation")(L"http://kalemo.localhost/index.html"); }
    // Builds the page's request, for example {"id":1,"op":"listen","event":"kapatma-istegi"}, with
    // a new id each time. Each char is widened singly, which holds for ASCII text only.
    void page_says(const std::string& op, const std::string& event = "") {
        std::string text = R"({"id":)" + std::to_string(++ids_) + R"(,"op":")" + op + R"(")";
        if (!event.empty()) text += R"(,"event":")" + event + R"(")";
        text += "}";
        const std::wstring wide(text.begin(), text.end());
        call<FakeWebMessage>("fake_webview2_web_message")(L"http://kalemo.localhost/index.html", wide.c_str());
    }

    // How many close questions have reached the page, once every posted message is through.
    size_t questions() {
        testing::pump_posted();
        const std::string all = calls();
        size_t count = 0;
        // Searching again from at + 1 finds each further occurrence, and the loop ends when find()
        // returns npos.
        for (size_t at = all.find(R"("event":"kapatma-istegi")"); at != std::string::npos;
             at = all.find(R"("event":"kapatma-istegi")", at + 1)) {
            ++count;
        }
        return count;
    }
    bool ended() {
        return testing::pump_until([this] { return !IsWindow(window_); });
    }

    CommandTable commands_;
    // Constructed from commands_, so it has to be declared after it; opened_ follows both and is
    // destroyed before them.
    PageHost page_host_{commands_};
    win32::OpenedWindow opened_;
    HWND window_ = nullptr;
    int ids_ = 0;
};

TEST_F(MainWindowPage, AltF4AndTheSystemMenusCloseAskTheListeningPageOnceEachAndTheWindowStays) {
    document();
    page_says("listen", "kapatma-istegi");
    SendMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_EQ(questions(), 1u) << calls();
    EXPECT_TRUE(IsWindow(window_));

    // Without this acknowledgement the next close would count as a second one on a silent page and
    // end the program, as the next test shows.
    page_says("heard", "kapatma-istegi");  // the page's script acknowledges the question
    SendMessageW(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(questions(), 2u) << calls();
    EXPECT_TRUE(IsWindow(window_));
}

TEST_F(MainWindowPage, ASecondCloseWhileThePageDoesNotAnswerEndsTheProgram) {
    document();
    page_says("listen", "kapatma-istegi");
    SendMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_EQ(questions(), 1u);
    SendMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ended());
    // The log is still readable after the window has gone, and the second close has added no
    // question to it.
    EXPECT_EQ(questions(), 1u);
}

TEST_F(MainWindowPage, ThePagesOwnCloseEndsItWithoutASecondQuestion) {
    document();
    page_says("listen", "kapatma-istegi");
    page_says("close");
    EXPECT_TRUE(ended());
    EXPECT_EQ(questions(), 0u) << calls();
}

// Neither document() nor a listen request comes first, so there is nobody to ask.
TEST_F(MainWindowPage, NoPageListeningTheCloseEndsItAtOnce) {
    SendMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(ended());
}

TEST_F(MainWindowPage, ANoticePublishedBeforeTheFirstDocumentComesWithItAndOnceThePageListens) {
    page_host_.events().notify("hbys-kisayol-yok", nullptr);
    const std::string notice = R"({"event":"hbys-kisayol-yok","kind":"event","payload":null,"seq":1})";
    ASSERT_TRUE(testing::pump_until([this] { return calls().find("DocumentScript") != std::string::npos; }));
    // The notice is the first one published, hence seq 1. The document script carries it as a
    // known value, so a page that starts later can see it before it listens.
    EXPECT_NE(calls().find(R"(DocumentScript window.__kalemoKnown={"hbys-kisayol-yok":{"payload":null,"seq":1}};)"),
              std::string::npos)
        << calls();

    document();
    testing::pump_posted();
    EXPECT_EQ(calls().find(notice), std::string::npos) << "sent before anyone listened";
    page_says("listen", "hbys-kisayol-yok");
    EXPECT_TRUE(testing::pump_until([&] { return calls().find(notice) != std::string::npos; }));
}

TEST_F(MainWindowPage, TheUpdatesEndClosesTheWebViewAndTheWindowWithoutAQuestion) {
    document();
    page_says("listen", "kapatma-istegi");
    // Posted from another thread and joined at once: the message then waits in the window's queue
    // until ended() pumps it.
    std::thread([this] { PostMessageW(window_, win32::end_message, 0, 0); }).join();  // the update worker
    EXPECT_TRUE(ended());
    EXPECT_NE(calls().find("Close"), std::string::npos) << calls();
    EXPECT_EQ(questions(), 0u);
}

TEST_F(MainWindowPage, OneBusySpellReloadsNothingAndAFailedNewRuntimeIsShownInTheWindow) {
    document();
    const auto failed = call<FakeProcessFailed>("fake_webview2_process_failed");
    failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    testing::pump_posted();
    EXPECT_EQ(calls().find("Reload"), std::string::npos) << calls();

    // Makes the next environment fail, which is the one the shell creates after the browser
    // process has exited.
    call<FakeFailNext>("fake_webview2_fail_next")(E_UNEXPECTED);
    failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    HWND notice = nullptr;
    ASSERT_TRUE(testing::pump_until([&] {
        notice = FindWindowExW(window_, nullptr, L"STATIC", nullptr);
        // Different first and last positions mean that a second CreateEnvironment line was logged
        // after the one from SetUp. The length check waits for the full failure text rather than
        // an empty or short label.
        return notice && calls().find("CreateEnvironment") != calls().rfind("CreateEnvironment") &&
               GetWindowTextLengthW(notice) > 200;
    }));
    RECT client{}, shown{};
    GetClientRect(window_, &client);
    GetClientRect(notice, &shown);
    EXPECT_EQ(shown.bottom, client.bottom) << "the whole window, never a blank one";
    EXPECT_TRUE(IsWindowVisible(notice));
    EXPECT_TRUE(IsWindow(window_));
}

TEST(MainWindowStart, ARuntimeThatNeverAnswersEndsTheHiddenWaitInTheTurkishFailure) {
    CommandTable commands;
    PageHost host{commands};
    // This test has no fixture to open a window first, so it loads the DLL itself in order to
    // reach the fault export.
    ASSERT_TRUE(LoadLibraryW(testing::test_runtime().c_str()));
    const auto fault = reinterpret_cast<FakeFault>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"WebView2Loader.dll"), "fake_webview2_fault")));
    fault("never_completes", 1);
    win32::OpenedWindow opened =
        win32::open_main_window(host, WindowConfig{}, compiled_pages(), std::chrono::seconds(1));
    // The flag lives in the loaded DLL and would otherwise hang the environments of later tests.
    fault("never_completes", 0);
    EXPECT_FALSE(opened.main);
    EXPECT_NE(opened.error.find("yanit vermedi"), std::string::npos) << opened.error;
    EXPECT_NE(opened.notice.find(L"Kalemo başlatılamadı"), std::wstring::npos);
}

}  // namespace
}  // namespace kalemo
