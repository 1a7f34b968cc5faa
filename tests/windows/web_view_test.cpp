// The WebView2 host against the test-only runtime (support/fake_webview2.cpp), which the host loads
// as WebView2Loader.dll from the test program's own folder, as it loads the real loader beside
// kalemo-desktop.exe.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WebView2.h"
#include "core/command_table.hpp"
#include "core/page_host.hpp"
#include "core/page_table.hpp"
#include "os/windows/win32_web_view.hpp"
#include "os/windows/win32_text.hpp"
#include "support/fake_webview2.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

using namespace std::chrono_literals;

struct Fake {
    HMODULE dll = GetModuleHandleW(L"WebView2Loader.dll");
    template <typename F>
    F get(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    }
    std::string calls() const { return get<FakeCalls>("fake_webview2_calls")(); }
    void clear() const { get<FakeClear>("fake_webview2_clear")(); }
    bool called(const std::string& line) const { return calls().find(line + "\n") != std::string::npos; }
    bool called_prefix(const std::string& start) const {
        std::istringstream lines(calls());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(start, 0) == 0) return true;
        }
        return false;
    }
};

struct RecordingWindow final : WindowControl {
    void minimize() override {}
    void close() override {}
    void set_always_on_top(bool) override {}
    void start_drag() override {}
};

class Win32WebView : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = CreateWindowExW(0, L"STATIC", L"Kalemo", WS_POPUP | WS_VISIBLE, 0, 0, 440, 780, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(window_);
        if (HMODULE loaded = GetModuleHandleW(L"WebView2Loader.dll")) {
            Fake{loaded}.clear();
        }
        std::string error;
        host_ = win32::WebView2Host::create(window_, compiled_pages(), error);
        ASSERT_TRUE(host_) << error;
        ASSERT_TRUE(fake_.dll = GetModuleHandleW(L"WebView2Loader.dll"));
        commands_.add("guncelleme_kontrol", [this](const Json&, CommandReply reply) {
            ++checks_;
            reply.resolve(Json{{"available", false}});
        });
        host_->attach(page_host_);
        page_host_.attach(std::string(win32::page_origin), window_control_, *host_);
    }

    void TearDown() override {
        page_host_.detach();
        host_.reset();
        DestroyWindow(window_);
    }

    bool posted(const std::string& text) {
        return testing::pump_until([&] { return fake_.calls().find(text) != std::string::npos; });
    }

    HWND window_ = nullptr;
    Fake fake_{};
    CommandTable commands_;
    RecordingWindow window_control_;
    PageHost page_host_{commands_};
    std::unique_ptr<win32::WebView2Host> host_;
    int checks_ = 0;
};

TEST_F(Win32WebView, StartsTheRuntimeWithThePageSettingsAndKeepsThePageAwake) {
    const std::string calls = fake_.calls();
    // The user data folder lasts between runs; occlusion and background throttling are off.
    EXPECT_NE(calls.find("\\Kalemo\\WebView2 | "), std::string::npos) << calls;
    EXPECT_NE(calls.find("--disable-features=CalculateNativeWinOcclusion"), std::string::npos) << calls;
    EXPECT_NE(calls.find("--disable-background-timer-throttling"), std::string::npos) << calls;
    EXPECT_TRUE(fake_.called("CreateController window")) << calls;
    for (const char* line : {"put_AreDevToolsEnabled 0", "put_IsZoomControlEnabled 0", "put_IsPinchZoomEnabled 0",
                             "put_AreBrowserAcceleratorKeysEnabled 0", "put_IsStatusBarEnabled 0",
                             "put_AllowExternalDrop 0", "put_Bounds 440 780",
                             "AddWebResourceRequestedFilter http://kalemo.localhost/* 0"}) {
        EXPECT_TRUE(fake_.called(line)) << line << "\n" << calls;
    }
    EXPECT_FALSE(fake_.called("put_IsVisible 0")) << calls;
    EXPECT_TRUE(fake_.called_prefix("AddScriptToExecuteOnDocumentCreated ")) << calls;
    EXPECT_FALSE(fake_.called("AddScriptToExecuteOnDocumentCreated 0")) << calls;

    host_->navigate("index.html");
    EXPECT_TRUE(fake_.called("Navigate http://kalemo.localhost/index.html")) << fake_.calls();
}

TEST_F(Win32WebView, ServesThePageTableUnderThePageOrigin) {
    const auto request = fake_.get<FakeRequest>("fake_webview2_request");
    const struct {
        const wchar_t* uri;
        const char* key;  // the page file that answers; null: the host leaves it to the network
        const char* type;
    } cases[] = {
        {L"http://kalemo.localhost/index.html", "/index.html", "text/html; charset=utf-8"},
        {L"http://kalemo.localhost/", "/index.html", "text/html; charset=utf-8"},
        {L"http://kalemo.localhost/style.css?v=2", "/style.css", "text/css; charset=utf-8"},
        {L"http://kalemo.localhost/st%79le.css", "/style.css", "text/css; charset=utf-8"},
        {L"http://kalemo.localhost/logo.svg", "/logo.svg", "image/svg+xml; charset=utf-8"},
        {L"http://kalemo.localhost/vendor/qrcode.js", "/vendor/qrcode.js", "text/javascript; charset=utf-8"},
        {L"http://kalemo.localhost/nothing/here", "/index.html", "text/html; charset=utf-8"},
        {L"http://kalemo.localhost.example.com/index.html", nullptr, nullptr},
        {L"https://example.com/app.js", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const FakeWebResponse* answer = request(c.uri);
        const std::string uri = win32::to_utf8(c.uri).value_or("?");
        if (!c.key) {
            EXPECT_FALSE(answer->answered) << uri;
            continue;
        }
        ASSERT_TRUE(answer->answered) << uri;
        EXPECT_EQ(answer->status, 200) << uri;
        EXPECT_STREQ(answer->reason, "OK") << uri;
        const std::string headers = answer->headers;
        EXPECT_NE(headers.find(std::string("Content-Type: ") + c.type), std::string::npos) << uri << ": " << headers;
        EXPECT_NE(headers.find("Cache-Control: no-cache"), std::string::npos) << uri << ": " << headers;
        const PageFile* file = find_page(compiled_pages(), c.key);
        ASSERT_TRUE(file) << c.key;
        EXPECT_EQ(std::string(answer->body, answer->body_size), decompress(*file).value_or("?")) << uri;
    }
}

TEST_F(Win32WebView, KeepsTheViewOnThePage) {
    const auto navigation = fake_.get<FakeNavigation>("fake_webview2_navigation");
    const struct {
        const wchar_t* uri;
        int cancelled;
    } cases[] = {
        {L"http://kalemo.localhost/index.html", 0},
        {L"http://kalemo.localhost/?room=1#top", 0},
        {L"http://kalemo.localhost.example.com/", 1},
        {L"http://kalemo.localhost:8080/index.html", 1},
        {L"https://kalemo.localhost/index.html", 1},
        {L"https://example.com/", 1},
        {L"file:///C:/Users/doktor/note.txt", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(navigation(c.uri), c.cancelled) << win32::to_utf8(c.uri).value_or("?");
    }
    EXPECT_EQ(fake_.get<FakeNewWindow>("fake_webview2_new_window")(L"https://example.com/"), 1);
    EXPECT_FALSE(fake_.called("put_NewWindow"));
}

TEST_F(Win32WebView, GrantsTheMicrophoneToThePageAndLeavesTheRestToTheRuntime) {
    const auto permission = fake_.get<FakePermission>("fake_webview2_permission");
    const struct {
        COREWEBVIEW2_PERMISSION_KIND kind;
        const wchar_t* uri;
        COREWEBVIEW2_PERMISSION_STATE state;
    } cases[] = {
        {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, L"http://kalemo.localhost/index.html",
         COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {COREWEBVIEW2_PERMISSION_KIND_CAMERA, L"http://kalemo.localhost/index.html",
         COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
        {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, L"http://kalemo.localhost/index.html",
         COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
        {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, L"https://example.com/", COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(permission(c.kind, c.uri), c.state) << c.kind << " " << win32::to_utf8(c.uri).value_or("?");
    }
}

TEST_F(Win32WebView, RunsThePagesCommandsAndAnswersOnTheWindowThread) {
    const auto message = fake_.get<FakeWebMessage>("fake_webview2_web_message");
    const std::string window_thread = std::to_string(GetCurrentThreadId());

    message(L"https://example.com/", LR"({"id":6,"op":"invoke","cmd":"guncelleme_kontrol","args":{}})");
    message(L"http://kalemo.localhost/index.html", LR"({"id":7,"op":"invoke","cmd":"guncelleme_kontrol","args":{}})");
    ASSERT_TRUE(posted(R"("id":7)")) << fake_.calls();
    EXPECT_EQ(checks_, 1);
    EXPECT_TRUE(fake_.called("PostWebMessageAsString " + window_thread +
                             R"( {"id":7,"kind":"reply","ok":true,"value":{"available":false}})"))
        << fake_.calls();
    EXPECT_EQ(fake_.calls().find(R"("id":6)"), std::string::npos) << "a message from another origin was answered";

    // Shell events come from other threads (key watchers, update workers).
    std::thread([this] { PageNotices(*host_).emit("kalemo://f8", Json{{"n", 1}}); }).join();
    std::thread([this] { PageNotices(*host_).emit("kalemo://f8", Json{{"n", 2}}); }).join();
    ASSERT_TRUE(posted(R"("n":2)")) << fake_.calls();
    const std::string calls = fake_.calls();
    EXPECT_LT(calls.find(R"("n":1)"), calls.find(R"("n":2)")) << "sent in this order";
    EXPECT_TRUE(fake_.called("PostWebMessageAsString " + window_thread +
                             R"( {"event":"kalemo://f8","kind":"event","payload":{"n":1}})"))
        << calls;
}

TEST_F(Win32WebView, ControllerFollowsTheWindowButNotIntoTheTaskbar) {
    SetWindowPos(window_, nullptr, 0, 0, 500, 620, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_TRUE(fake_.called("put_Bounds 500 620")) << fake_.calls();

    fake_.clear();
    ShowWindow(window_, SW_MINIMIZE);  // the window's size messages are sent, not posted
    testing::pump_posted();
    EXPECT_FALSE(fake_.called_prefix("put_Bounds")) << fake_.calls();
    EXPECT_FALSE(fake_.called("put_IsVisible 0")) << fake_.calls();
}

TEST_F(Win32WebView, FailedPageProcessLoadsThePageAgain) {
    host_->navigate("index.html");
    const auto failed = fake_.get<FakeProcessFailed>("fake_webview2_process_failed");
    for (const auto kind : {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                            COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE}) {
        fake_.clear();
        failed(kind);
        EXPECT_TRUE(fake_.called("Reload")) << kind;
    }

    // A helper process of the runtime: nothing for the page to do.
    fake_.clear();
    failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
    testing::pump_posted();
    EXPECT_FALSE(fake_.called("Reload"));

    // The browser process itself: a new environment and view load the page again, with the scripts.
    fake_.clear();
    failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    EXPECT_TRUE(posted("Navigate http://kalemo.localhost/index.html")) << fake_.calls();
    const std::string calls = fake_.calls();
    EXPECT_LT(calls.find("Close"), calls.find("CreateEnvironment")) << calls;
    EXPECT_LT(calls.find("AddScriptToExecuteOnDocumentCreated"), calls.find("Navigate")) << calls;
    // One notice for every platform, the page's own: no box of the shell.
    EXPECT_EQ(FindWindowW(L"#32770", L"Kalemo"), nullptr);
}

}  // namespace
}  // namespace kalemo
