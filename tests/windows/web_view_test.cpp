// The WebView2 host against the test-only runtime (support/fake_webview2.cpp), which the host loads
// as WebView2Loader.dll from the test program's own folder, as it loads the real loader beside
// kalemo-desktop.exe.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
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

// Reaches the test runtime's exported functions by name. Its log is one text with one call to a
// line, and the tests compare those lines. GetModuleHandleW takes no reference, so the DLL must
// already be loaded by someone else and must stay loaded while a Fake is used.
struct Fake {
    // Read when the object is built: a Fake made before the DLL is loaded holds null, which is why
    // SetUp assigns the fixture's handle again after loading.
    HMODULE dll = GetModuleHandleW(L"WebView2Loader.dll");
    template <typename F>
    F get(const char* name) const {
        // Nothing checks F against the export, so it must be the type declared for that name in
        // fake_webview2.hpp. The step through void* keeps compilers from warning about a cast
        // between unlike function types.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    }
    std::string calls() const { return get<FakeCalls>("fake_webview2_calls")(); }
    void clear() const { get<FakeClear>("fake_webview2_clear")(); }
    // The added line break ties the match to the end of a line, so "put_Bounds 500 620" does not
    // match "put_Bounds 500 6200". The start is not tied: the text may be the tail of a longer
    // line.
    bool called(const std::string& line) const { return calls().find(line + "\n") != std::string::npos; }
    // The counterpart of called: tied to the start of a line, with the rest left open, for calls
    // whose arguments vary or must not appear with whatever value.
    bool called_prefix(const std::string& start) const {
        std::istringstream lines(calls());
        for (std::string line; std::getline(lines, line);) {
            // rfind with position 0 looks at the line's start alone instead of searching through
            // the whole line.
            if (line.rfind(start, 0) == 0) return true;
        }
        return false;
    }
};

// Every control does nothing: PageHost::attach takes a WindowControl, and no test here checks what
// the page asks of the window.
struct RecordingWindow final : WindowControl {
    void minimize() override {}
    void close() override {}
    void set_always_on_top(bool) override {}
    void start_drag() override {}
};

// Gives each test a window, a runtime host and a page host joined to each other, with one command
// the page can call. The runtime's DLL stays loaded from test to test, so its log is emptied
// before the host is created, and the log a test sees starts with that creation.
class Win32WebView : public ::testing::Test {
protected:
    void SetUp() override {
        // A popup without caption or border has a client area as large as the window, so the
        // controller's first bounds are expected to be exactly 440 by 780.
        window_ = CreateWindowExW(0, L"STATIC", L"Kalemo", WS_POPUP | WS_VISIBLE, 0, 0, 440, 780, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(window_);
        // Kept loaded past the host, which frees its loader, so that the references it left can be read.
        ASSERT_TRUE(LoadLibraryW(testing::test_runtime().c_str()));
        // Uses a Fake of its own because fake_ may have been built before the DLL was loaded. The
        // clearing has to come before create, whose calls the first test reads.
        Fake{GetModuleHandleW(L"WebView2Loader.dll")}.clear();
        win32::WebViewFailure failure;
        host_ = win32::WebView2Host::create(window_, compiled_pages(), failure);
        ASSERT_TRUE(host_) << failure.line;
        // An assignment, not a comparison: it stores the handle now that the DLL is loaded and
        // fails the setup if that handle is null.
        ASSERT_TRUE(fake_.dll = GetModuleHandleW(L"WebView2Loader.dll"));
        // Replies at once and counts its runs, so that a test can tell a message that was ignored
        // from one whose command ran but whose answer was lost.
        commands_.add({"guncelleme_kontrol", {}, [this](const Json&, CommandReply reply) {
            ++checks_;
            reply.resolve(Json{{"available", false}});
        }});
        // The two are joined in both directions: the host is given the page host, and the page
        // host gets the page's origin and the host it sends through.
        host_->attach(page_host_);
        page_host_.attach(std::string(win32::page_origin), window_control_, *host_);
    }

    // The order matters: the page host was given a reference to the host, so it is detached before
    // the host goes, and the host goes before the window it was created on.
    void TearDown() override {
        page_host_.detach();
        // Destroyed here rather than with the fixture's members, because the reference count below
        // is zero only once the host has released what it held.
        host_.reset();
        // Whatever the test did, the host let go of every reference, and of none twice.
        EXPECT_EQ(fake_.get<FakeReferences>("fake_webview2_references")(), 0);
        DestroyWindow(window_);
    }

    // Waits for text that reaches the log through this thread's message queue; without the
    // dispatching it would not arrive. The text may be part of a line. It does not return false:
    // if the text never comes, the wait lasts until ctest ends the test.
    bool posted(const std::string& text) {
        return testing::pump_until([&] { return fake_.calls().find(text) != std::string::npos; });
    }

    HWND window_ = nullptr;
    Fake fake_{};
    CommandTable commands_;
    RecordingWindow window_control_;
    // Built from commands_, so it has to be declared after it: members are initialised in the
    // order of their declaration.
    PageHost page_host_{commands_};
    std::unique_ptr<win32::WebView2Host> host_;
    // How often guncelleme_kontrol has run in this test.
    int checks_ = 0;
};

TEST_F(Win32WebView, StartsTheRuntimeWithThePageSettingsAndKeepsThePageAwake) {
    // A copy of the log as creation left it; what navigate adds further down needs a fresh
    // reading.
    const std::string calls = fake_.calls();
    // The user data folder lasts between runs; occlusion and background throttling are off.
    EXPECT_NE(calls.find("\\Kalemo\\WebView2 | "), std::string::npos) << calls;
    // The browser switches are part of a longer line, so they are looked for as plain text and not
    // with called, which needs the end of the line.
    EXPECT_NE(calls.find("--disable-features=CalculateNativeWinOcclusion"), std::string::npos) << calls;
    EXPECT_NE(calls.find("--disable-background-timer-throttling"), std::string::npos) << calls;
    EXPECT_TRUE(fake_.called("CreateController window")) << calls;
    for (const char* line : {"put_AreDevToolsEnabled 0", "put_IsZoomControlEnabled 0", "put_IsPinchZoomEnabled 0",
                             "put_AreBrowserAcceleratorKeysEnabled 0", "put_IsStatusBarEnabled 0",
                             "put_AllowExternalDrop 0", "put_Bounds 440 780", "put_IsGeneralAutofillEnabled 0",
                             "put_IsPasswordAutosaveEnabled 0", "IsCustomCrashReportingEnabled 1",
                             "AddWebResourceRequestedFilter http://kalemo.localhost/* 0"}) {
        EXPECT_TRUE(fake_.called(line)) << line << "\n" << calls;
    }
    EXPECT_FALSE(fake_.called("put_IsVisible 0")) << calls;
    // Read with the next check: the call was made, and it was not logged with a lone 0 as its
    // argument.
    EXPECT_TRUE(fake_.called_prefix("AddScriptToExecuteOnDocumentCreated ")) << calls;
    EXPECT_FALSE(fake_.called("AddScriptToExecuteOnDocumentCreated 0")) << calls;

    host_->navigate("index.html");
    // navigate takes a page file's name and puts the page origin in front of it.
    EXPECT_TRUE(fake_.called("Navigate http://kalemo.localhost/index.html")) << fake_.calls();
}

TEST_F(Win32WebView, ServesThePageTableUnderThePageOrigin) {
    const auto request = fake_.get<FakeRequest>("fake_webview2_request");
    // The path alone picks the file: "?v=2" is dropped, "%79" is decoded to "y" so that
    // "st%79le.css" finds style.css, and an unknown path such as /nothing/here gets index.html.
    // The host name is compared whole: kalemo.localhost.example.com starts like the page's own but
    // is another host.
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
        // A request the host leaves alone still yields an answer object, with answered unset; its
        // other fields are not read.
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
        // The table holds compressed files, so the body is compared with the unpacked one. The
        // body is built from pointer and size, which keeps zero bytes. If unpacking fails, the
        // expected text becomes "?" and the comparison shows it.
        const PageFile* file = find_page(compiled_pages(), c.key);
        ASSERT_TRUE(file) << c.key;
        EXPECT_EQ(std::string(answer->body, answer->body_size), decompress(*file).value_or("?")) << uri;
    }

    // A response that cannot be built is still answered here, never left to the network.
    fake_.get<FakeFault>("fake_webview2_fault")("failing_responses", 1);
    // The first case above got 200 for this same address, so the 500 comes from the fault just
    // set.
    const FakeWebResponse* failed = request(L"http://kalemo.localhost/index.html");
    ASSERT_TRUE(failed->answered);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->body_size, 0u);
}

// Works without the fixture, whose SetUp demands a host that starts. The window stays hidden, as
// nothing is to be shown in it.
TEST(Win32WebViewCreation, EachFailureIsToldApartInTurkishWithItsCode) {
    HWND window = CreateWindowExW(0, L"STATIC", L"Kalemo", WS_POPUP, 0, 0, 440, 780, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    // Shared by all the attempts below, so each failing create has to replace what the one before
    // it left.
    win32::WebViewFailure failure;
    ASSERT_TRUE(LoadLibraryW(testing::test_runtime().c_str()));
    // Has to follow LoadLibraryW, because its handle is looked up as it is built.
    const Fake fake;
    // The code shown is the HRESULT in hexadecimal. HRESULT_FROM_WIN32 puts 0x8007 in front of the
    // Win32 error: ERROR_FILE_NOT_FOUND is 2, giving 0x80070002, and ERROR_INVALID_STATE is 5023,
    // or 0x139F, giving 0x8007139F.
    const struct {
        HRESULT result;
        win32::WebViewFailureKind kind;
        const wchar_t* says;
        const wchar_t* code;
    } cases[] = {
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), win32::WebViewFailureKind::runtime_missing, L"bulunamadı",
         L"0x80070002"},
        {E_ACCESSDENIED, win32::WebViewFailureKind::data_folder_unusable, L"veri klasörü", L"0x80070005"},
        {HRESULT_FROM_WIN32(ERROR_INVALID_STATE), win32::WebViewFailureKind::data_folder_unusable,
         L"başka bir program onu tutuyor", L"0x8007139F"},
        {E_UNEXPECTED, win32::WebViewFailureKind::other, L"açılamadı", L"0x8000FFFF"},
    };
    for (const auto& c : cases) {
        // Set again before every attempt, since it applies to the next creation.
        fake.get<FakeFailNext>("fake_webview2_fail_next")(c.result);
        EXPECT_FALSE(win32::WebView2Host::create(window, compiled_pages(), failure));
        EXPECT_EQ(failure.kind, c.kind) << failure.line;
        EXPECT_NE(failure.notice.find(c.says), std::wstring::npos) << failure.line;
        EXPECT_NE(failure.notice.find(c.code), std::wstring::npos) << failure.line;
        // The notice is UTF-16 for the window and the line is UTF-8, so the code is converted
        // before it is looked for; both texts must carry it.
        EXPECT_NE(failure.line.find(win32::to_utf8(c.code).value_or("?")), std::string::npos) << failure.line;
    }

    // A runtime that never answers: the wait ends, and a late answer finds no host.
    fake.get<FakeFault>("fake_webview2_fault")("never_completes", 1);
    // The last argument limits the wait to one second, which keeps the test short; the notice
    // checked below names the same limit.
    EXPECT_FALSE(win32::WebView2Host::create(window, compiled_pages(), failure, std::chrono::seconds(1)));
    // Taken back at once, because the DLL stays loaded and later tests in this process use the
    // same runtime.
    fake.get<FakeFault>("fake_webview2_fault")("never_completes", 0);
    EXPECT_EQ(failure.kind, win32::WebViewFailureKind::no_answer);
    EXPECT_NE(failure.notice.find(L"1 saniye içinde yanıt vermedi"), std::wstring::npos) << failure.line;
    DestroyWindow(window);
}

TEST(Win32WebViewReports, TheLastRunsCrashReportsAreRemovedAtStart) {
    const std::filesystem::path folder = testing::temp_file("reports");
    // A subfolder with a file in it shows that the removal goes into folders and does not stop at
    // the top level.
    std::filesystem::create_directories(folder / "attachments");
    std::ofstream(folder / "report.dmp") << "patient text";
    std::ofstream(folder / "attachments" / "page.txt") << "patient text";
    HWND window = CreateWindowExW(0, L"STATIC", L"Kalemo", WS_POPUP, 0, 0, 440, 780, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    win32::WebViewFailure failure;
    ASSERT_TRUE(LoadLibraryW(testing::test_runtime().c_str()));
    const Fake fake;
    // Must be set before create, since the old reports are looked for while the host starts.
    fake.get<FakeReportFolder>("fake_webview2_report_folder")(folder.c_str());
    // The host is a temporary that is destroyed within this statement, so it is gone before the
    // folder is looked at.
    EXPECT_TRUE(win32::WebView2Host::create(window, compiled_pages(), failure)) << failure.line;
    fake.get<FakeReportFolder>("fake_webview2_report_folder")(L"");
    EXPECT_TRUE(std::filesystem::exists(folder));
    // The report folder itself stays; its contents go, the subfolder included.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
    DestroyWindow(window);
}

TEST_F(Win32WebView, KeepsTheViewOnThePage) {
    const auto navigation = fake_.get<FakeNavigation>("fake_webview2_navigation");
    // Scheme, host and port must all match the page's origin: https or port 8080 on the same host
    // is cancelled, and so is a longer host name that begins alike. Query and fragment do not
    // count.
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
    // The request is marked as handled and, as the next check shows, no window is supplied for it.
    // For WebView2 that means no window opens.
    EXPECT_EQ(fake_.get<FakeNewWindow>("fake_webview2_new_window")(L"https://example.com/"), 1);
    EXPECT_FALSE(fake_.called("put_NewWindow"));
}

TEST_F(Win32WebView, GrantsTheMicrophoneToThePageAndLeavesTheRestToTheRuntime) {
    const auto permission = fake_.get<FakePermission>("fake_webview2_permission");
    // Both the kind and the origin have to match: the page's camera request and another site's
    // microphone request each stay at DEFAULT, which leaves the decision to the runtime.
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
    // The runtime logs the calling thread's id with each posted message, which lets the test prove
    // that answers and events go out on the window's thread.
    const std::string window_thread = std::to_string(GetCurrentThreadId());
    fake_.get<FakeNavigation>("fake_webview2_navigation")(L"http://kalemo.localhost/index.html");

    // Sent before the accepted message, so that once the answer to id 7 is there, an answer to id
    // 6 would be expected in the log as well.
    message(L"https://example.com/", LR"({"id":6,"op":"invoke","cmd":"guncelleme_kontrol","args":{}})");
    message(L"http://kalemo.localhost/index.html", LR"({"id":7,"op":"invoke","cmd":"guncelleme_kontrol","args":{}})");
    ASSERT_TRUE(posted(R"("id":7)")) << fake_.calls();
    // One run for two messages: the foreign one was not merely left unanswered, its command did
    // not run.
    EXPECT_EQ(checks_, 1);
    EXPECT_TRUE(fake_.called("PostWebMessageAsString " + window_thread +
                             R"( {"id":7,"kind":"reply","ok":true,"value":{"available":false}})"))
        << fake_.calls();
    EXPECT_EQ(fake_.calls().find(R"("id":6)"), std::string::npos) << "a message from another origin was answered";

    // Shell events come from other threads (key watchers, update workers).
    std::thread([this] { PageNotices(*host_).emit("kalemo://f8", Json{{"n", 1}}); }).join();
    // The first thread was joined before this one starts, so the order of the two events is fixed.
    // This thread dispatches no messages while it waits in join, so emit must hand the event over
    // without waiting for the window's thread, or both would hang.
    std::thread([this] { PageNotices(*host_).emit("kalemo://f8", Json{{"n", 2}}); }).join();
    ASSERT_TRUE(posted(R"("n":2)")) << fake_.calls();
    const std::string calls = fake_.calls();
    // If the first event were missing, find would return npos, the largest value, and the
    // comparison would fail too.
    EXPECT_LT(calls.find(R"("n":1)"), calls.find(R"("n":2)")) << "sent in this order";
    EXPECT_TRUE(fake_.called("PostWebMessageAsString " + window_thread +
                             R"( {"event":"kalemo://f8","kind":"event","payload":{"n":1}})"))
        << calls;
}

TEST_F(Win32WebView, ControllerFollowsTheWindowButNotIntoTheTaskbar) {
    // SetWindowPos sends the size message before it returns, so the new bounds are checked without
    // dispatching anything.
    SetWindowPos(window_, nullptr, 0, 0, 500, 620, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_TRUE(fake_.called("put_Bounds 500 620")) << fake_.calls();

    fake_.clear();
    ShowWindow(window_, SW_MINIMIZE);  // the window's size messages are sent, not posted
    // Lets whatever the host may have posted in response run first; otherwise the two checks for
    // absence could pass too early.
    testing::pump_posted();
    EXPECT_FALSE(fake_.called_prefix("put_Bounds")) << fake_.calls();
    EXPECT_FALSE(fake_.called("put_IsVisible 0")) << fake_.calls();
}

// The number after MoveFocus is the WebView2 reason: 0 is programmatic, 1 next and 2 previous.
TEST_F(Win32WebView, ThePageTakesTheKeyboardOnActivationAndTabGoesRoundInIt) {
    fake_.clear();
    SendMessageW(window_, WM_ACTIVATE, WA_ACTIVE, 0);  // back by Alt+Tab: no WM_SETFOCUS of its own
    EXPECT_TRUE(fake_.called("MoveFocus 0")) << fake_.calls();
    fake_.clear();
    SendMessageW(window_, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(fake_.called_prefix("MoveFocus")) << fake_.calls();

    const auto requested = fake_.get<FakeMoveFocusRequested>("fake_webview2_move_focus_requested");
    // The runtime asks this when Tab would leave the page. The host handles it by moving the focus
    // back in with the same direction, so Tab starts over at the beginning and Shift+Tab at the
    // end.
    EXPECT_EQ(requested(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT), 1);
    EXPECT_TRUE(fake_.called("MoveFocus 1")) << fake_.calls();
    EXPECT_EQ(requested(COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS), 1);
    EXPECT_TRUE(fake_.called("MoveFocus 2")) << fake_.calls();
}

// The shell's own notice over the page, if one is shown.
std::wstring notice_in(HWND window) {
    HWND notice = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    // A hidden notice counts as none, so an empty result means that the user sees no text.
    if (!notice || !IsWindowVisible(notice)) return {};
    wchar_t text[2048] = {};
    GetWindowTextW(notice, text, 2048);
    return text;
}

TEST_F(Win32WebView, AnEndedPageProcessLoadsThePageAgainAndAHungOneOnlyWhenItStaysHung) {
    host_->navigate("index.html");
    const auto failed = fake_.get<FakeProcessFailed>("fake_webview2_process_failed");
    failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    EXPECT_TRUE(fake_.called("Reload"));

    // The runtime repeats "unresponsive" while the page stays hung: the first two reload nothing and
    // the physician is told by a strip, not a box; the third reloads and the strip goes.
    fake_.clear();
    // The dispatching inside the loop gives a posted reload the chance to run, so its absence
    // after reports 1 and 2 means something.
    for (int report = 1; report <= 2; ++report) {
        failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
        testing::pump_posted();
        EXPECT_FALSE(fake_.called("Reload")) << report;
        EXPECT_NE(notice_in(window_).find(L"yanıt vermiyor"), std::wstring::npos) << report;
    }
    // #32770 is the window class of Windows dialogs and message boxes. The test's own window has
    // the same title but the class STATIC, so it is not mistaken for one.
    EXPECT_EQ(FindWindowW(L"#32770", L"Kalemo"), nullptr);
    failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    EXPECT_TRUE(fake_.called("Reload"));
    EXPECT_EQ(notice_in(window_), L"");

    // A page that answers between two reports was only busy.
    fake_.clear();
    const auto message = fake_.get<FakeWebMessage>("fake_webview2_web_message");
    // Four reports with an answer after the second: the count starts again there, so reports 3 and
    // 4 are the first and second of a new row and the reload at three is not reached.
    for (int report = 1; report <= 4; ++report) {
        failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
        if (report == 2) message(L"http://kalemo.localhost/index.html", LR"({"id":1,"op":"listen","event":"x"})");
    }
    testing::pump_posted();
    EXPECT_FALSE(fake_.called("Reload"));

    // A helper process of the runtime: nothing for the page to do.
    fake_.clear();
    failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
    testing::pump_posted();
    EXPECT_FALSE(fake_.called("Reload"));
}

TEST_F(Win32WebView, AnEndedBrowserIsReplacedOnceItHasExitedAndAFailedReplacementIsShown) {
    host_->navigate("index.html");
    const auto failed = fake_.get<FakeProcessFailed>("fake_webview2_process_failed");
    // Drops the first start's calls; the positions compared below then belong to the replacement
    // alone.
    fake_.clear();
    failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    // The navigation is the last step of the replacement, so the whole sequence is in the log once
    // it appears.
    EXPECT_TRUE(posted("Navigate http://kalemo.localhost/index.html")) << fake_.calls();
    std::string calls = fake_.calls();
    EXPECT_EQ(calls.find("refused"), std::string::npos) << calls;
    EXPECT_LT(calls.find("BrowserProcessExited"), calls.find("CreateEnvironment")) << calls;
    // The old controller is closed before a new environment is asked for.
    EXPECT_LT(calls.find("Close"), calls.find("CreateEnvironment")) << calls;
    // The script runs in documents created after it is added, so it must be in place before the
    // page is loaded.
    EXPECT_LT(calls.find("AddScriptToExecuteOnDocumentCreated"), calls.find("Navigate")) << calls;
    // One notice for every platform, the page's own: no box of the shell.
    EXPECT_EQ(FindWindowW(L"#32770", L"Kalemo"), nullptr);
    EXPECT_EQ(notice_in(window_), L"");

    // The new runtime does not start: the window says so instead of staying blank.
    fake_.get<FakeFailNext>("fake_webview2_fail_next")(E_UNEXPECTED);
    failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    // The replacement fails some time after the report, while messages are dispatched, so the
    // notice is waited for and not read at once.
    EXPECT_TRUE(testing::pump_until([&] { return !notice_in(window_).empty(); }));
    const std::wstring notice = notice_in(window_);
    EXPECT_NE(notice.find(L"yeniden açılamadı"), std::wstring::npos);
    // The code of the E_UNEXPECTED set above: the notice names the cause of the failed restart,
    // not the browser's exit.
    EXPECT_NE(notice.find(L"0x8000FFFF"), std::wstring::npos);
}

}  // namespace
}  // namespace kalemo
