// The application as both mains run it, against fakes of every platform part: the set-up order,
// `Backend`, the exit stop, and the commands and events reaching the platform's page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/application.hpp"
#include "fakes.hpp"
#include "update_fakes.hpp"

namespace kalemo {
namespace {

using testing::FakeScheduler;
using testing::RecordingSink;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Builds an Application from fakes and checks what set-up, key presses, commands and the exit stop
// do to them. The process, hotkey and clipboard fakes append to one shared Log, so a test can
// assert the order of calls across separate parts. Inputs such as the update settings are filled
// in before set_up, which hands them to a Platform. The test then drives the application through
// press, the virtual clock and dispatched commands, and reads the outcome from the log, the
// recording sink and the replies.
struct Log {
    std::vector<std::string> calls;
    std::optional<std::string> clipboard;
    ReadHandler reader;
};

// The destructor writes its own entry, so a test can tell ending the process from letting go of
// its record, and see which came first.
struct LoggedChild final : ChildProcess {
    explicit LoggedChild(Log& l) : log(l) {}
    ~LoggedChild() override { log.calls.push_back("release service"); }
    void kill() override { log.calls.push_back("kill service"); }
    void wait() override { log.calls.push_back("wait service"); }
    std::optional<int> exit_status() override { return std::nullopt; }
    unsigned long id() const override { return 8; }
    Log& log;
};

struct LoggedProcesses final : ProcessSystem {
    explicit LoggedProcesses(Log& l) : log(l) {}
    std::optional<std::filesystem::path> executable_dir() override { return "/opt/kalemo"; }
    unsigned long current_process_id() override { return 7; }
    std::vector<std::string> environment() override { return {}; }
    SpawnResult create(const std::filesystem::path&, const std::vector<std::string>&) override {
        log.calls.push_back("start service");
        return std::make_unique<LoggedChild>(log);
    }
    Log& log;
};

struct LoggedHotkeys final : HotkeySystem {
    LoggedHotkeys(Log& l, PressHandler& p, std::optional<KeyChord> t) : log(l), press(p), taken(t) {}
    void set_press_handler(PressHandler handler) override { press = std::move(handler); }
    std::optional<std::string> grab(const KeyChord& key) override {
        log.calls.push_back("grab " + key_text(key));
        if (key == taken) return "BadAccess";
        return std::nullopt;
    }
    void release(const KeyChord& key) override { log.calls.push_back("release " + key_text(key)); }
    bool is_down(const KeyChord&) override { return false; }
    Log& log;
    PressHandler& press;
    std::optional<KeyChord> taken;  // held by another program
};

struct LoggedDesktop final : Clipboard, KeyInjector {
    explicit LoggedDesktop(Log& l) : log(l) {}
    std::optional<ClipboardText> read_text() override {
        if (!log.clipboard) return std::nullopt;
        return ClipboardText{*log.clipboard};
    }
    std::optional<ClipboardError> set_text(const std::string& text, Sensitivity) override {
        log.calls.push_back("clipboard " + text);
        log.clipboard = text;
        return std::nullopt;
    }
    std::optional<ClipboardError> offer_text(const std::string& text, ReadGate admit, ReadHandler on_read) override {
        log.calls.push_back(on_read ? "offer " + text : "clipboard " + text);
        log.clipboard = text;
        log.reader = [admit, on_read] {
            if (admit(Program{Program::By::process, 7}) && on_read) on_read();
        };
        return std::nullopt;
    }
    void withdraw() override {
        log.calls.push_back("withdraw");
        log.clipboard.reset();
    }
    void send(std::span<const KeyStroke>) override { log.calls.push_back("ctrl+v"); }
    void type_text(std::u32string_view) override { log.calls.push_back("typed"); }
    void end_typing() override {}
    std::optional<Program> focused_program() override { return Program{Program::By::process, 7}; }
    Log& log;
};

// The desktop's notifications, as titles in the log.
struct LoggedNotifier final : Notifier {
    explicit LoggedNotifier(Log& l) : log(l) {}
    void notify(const std::string& title, const std::string&) override { log.calls.push_back("notify " + title); }
    Log& log;
};

// A receipt that never sees the field: every transfer that was read is "sent, not confirmed".
struct BlindFields final : FieldReader {
    std::optional<FocusedField> focused_field(const Program&) override { return std::nullopt; }
};

// The page as the platform's web view would carry it: its events to the recording sink, the window
// left alone.
struct RecordingPage final : PageChannel, WindowControl {
    explicit RecordingPage(RecordingSink& s) : sink(s) {}
    void deliver(std::string text) override {
        const Json message = Json::parse(text);
        if (message["kind"] == "event") sink.emit(message["event"], message["payload"]);
    }
    void set_document_script(std::string) override {}
    void reload() override {}
    void minimize() override {}
    void close() override {}
    void set_always_on_top(bool) override {}
    void start_drag() override {}
    RecordingSink& sink;
};

// Hands the scheduler's virtual clock to the test while the layer owns a forwarding copy.
struct ForwardingScheduler final : Scheduler {
    explicit ForwardingScheduler(FakeScheduler& c) : clock(c) {}
    void sleep(Millis d) override { clock.sleep(d); }
    void after(Millis d, std::function<void()> w) override { clock.after(d, std::move(w)); }
    FakeScheduler& clock;
};

// A feed that takes the request and never answers, until the transfer is cancelled.
struct SilentFeed final : update::HttpClient {
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool cancelled = false;

    std::optional<std::string> get(const std::string&, const update::HttpHeaders&, update::HttpBodySink&) override {
        std::unique_lock guard(lock);
        asked = true;
        changed.notify_all();
        // The predicate is tested before sleeping, so a cancel that came before the request still
        // lets get return at once. The returned text is a failure reason, which ends the command
        // as rejected.
        changed.wait(guard, [this] { return cancelled; });
        return "The program is closing";
    }
    void cancel() override {
        std::lock_guard guard(lock);
        cancelled = true;
        changed.notify_all();
    }
    void wait_until_asked() {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return asked; });
    }
};

struct ApplicationTest : ::testing::Test {
    Log log;
    FakeScheduler clock;
    RecordingSink sink{&clock};
    RecordingPage page{sink};
    HotkeySystem::PressHandler press;
    std::optional<KeyChord> taken;
    std::optional<bool> focus = false;
    std::ostringstream errors;
    test::FakeHttp http;
    test::Journal journal;
    test::FakeLauncher* launcher = nullptr;
    update::Settings update_settings;
    std::unique_ptr<update::HttpClient> feed;  // instead of `http`
    bool receipts = false;
    Application app{errors};

    // The platform's parts, then the window's first document, whose page listens for the notices.
    void set_up() {
        hand_over_platform();
        first_document();
    }

    void hand_over_platform() {
        Platform platform;
        platform.processes = std::make_unique<LoggedProcesses>(log);
        platform.hotkeys = std::make_unique<LoggedHotkeys>(log, press, taken);
        platform.scheduler = std::make_unique<ForwardingScheduler>(clock);
        platform.clipboard = std::make_unique<LoggedDesktop>(log);
        platform.keys = std::make_unique<LoggedDesktop>(log);
        platform.main_focused = [this] { return focus; };
        platform.notifier = std::make_unique<LoggedNotifier>(log);
        if (receipts) platform.fields = std::make_unique<BlindFields>();
        platform.port_holders = [](std::uint16_t, unsigned long) { return PortHolders{}; };
        platform.update_settings = update_settings;
        platform.http = feed ? std::move(feed) : std::make_unique<test::FakeHttp>(http);
        auto installer = std::make_unique<test::FakeLauncher>(journal);
        launcher = installer.get();
        platform.launcher = std::move(installer);
        platform.read_endpoint_override = [] { return std::nullopt; };
        app.use_platform(std::move(platform));
    }

    void first_document() {
        app.page_host().attach("kalemo://localhost", page, page);
        app.page_host().document_started();
        int id = 0;
        for (const char* event : {"hbys-kisayol-yok", "mikrofon-kisayol-yok"}) {
            app.page_host().message_arrived("kalemo://localhost",
                                            Json{{"id", ++id}, {"op", "listen"}, {"event", event}}.dump());
        }
    }

    // What the page heard, less the service's state, which the supervisor's own tests follow.
    std::vector<testing::EmittedEvent> page_events() {
        std::vector<testing::EmittedEvent> heard;
        for (const auto& e : sink.events) {
            if (e.name != service_status_event) heard.push_back(e);
        }
        return heard;
    }

    // The command's answer as the page would see it, and the thread it came from.
    std::pair<std::thread::id, std::string> call(const char* name, const Json& args = Json::object()) {
        // Both callbacks must fulfil the same promise, and a promise cannot be copied, so they
        // share it by pointer.
        auto answer = std::make_shared<std::promise<std::pair<std::thread::id, std::string>>>();
        app.commands().dispatch(
            name, args,
            CommandReply{[answer](Json v) { answer->set_value({std::this_thread::get_id(), v.dump()}); },
                         [answer](std::string e) { answer->set_value({std::this_thread::get_id(), "rejected: " + e}); }});
        // Blocks until the command answers. A command whose answer waits for a later step of the
        // test would hang here and has to be dispatched directly, as the paste below is.
        return answer->get_future().get();
    }
};

// The service, slowest to be ready, starts with the platform's parts, before the window's first
// document; the keys are registered at that document.
TEST_F(ApplicationTest, TheServiceStartsBeforeTheFirstDocumentWhichRegistersF8ThenF9AndTheExitStopEndsItWithoutWaiting) {
    hand_over_platform();
    EXPECT_THAT(log.calls, ElementsAre("start service"));
    EXPECT_TRUE(app.backend().holds_child());
    first_document();
    EXPECT_THAT(log.calls, ElementsAre("start service", "grab F8", "grab F9"));
    app.shut_down();
    EXPECT_THAT(log.calls, ElementsAre("start service", "grab F8", "grab F9", "kill service", "release service"));
}

// A service started before the exit came, with no document yet, is ended all the same.
TEST_F(ApplicationTest, AnExitBeforeTheFirstDocumentEndsTheService) {
    hand_over_platform();
    app.shut_down();
    EXPECT_THAT(log.calls, ElementsAre("start service", "kill service", "release service"));
}

TEST_F(ApplicationTest, KeysReachThePlatformsPageAndTheCommandPastes) {
    set_up();
    press(default_dictation_key, no_modifiers);
    press(default_transfer_key, no_modifiers);
    clock.advance(100ms);
    std::vector<std::pair<std::string, Json>> got;
    for (const auto& e : page_events()) got.emplace_back(e.name, e.payload);
    EXPECT_THAT(got, ElementsAre(std::pair<std::string, Json>{"mikrofon", nullptr},
                                 std::pair<std::string, Json>{"hbys-aktar", false}));

    std::optional<Json> resolved;
    app.commands().dispatch("hbys_yapistir", {{"text", "not"}},
                            CommandReply{[&](Json v) { resolved = v; }, [](std::string e) { FAIL() << e; }});
    clock.advance(40ms);
    EXPECT_EQ(log.calls.back(), "ctrl+v");
    EXPECT_EQ(resolved, std::nullopt) << "answered before the target read the text";
    log.reader();
    EXPECT_EQ(resolved, Json({{"teslim", "dogrulanamadi"}}));

    // "Kopyala" goes through the same clipboard, and what the shell left there is taken back at exit.
    EXPECT_EQ(call("panoya_kopyala", {{"text", "kopya"}}).second, "null");
    EXPECT_EQ(log.calls.back(), "clipboard kopya");
    app.shut_down();
    EXPECT_THAT(log.calls, ::testing::Contains("withdraw"));
}

// A transfer the target read and one it never read: the notifications the desktop shows for them.
std::vector<std::string> transfer_notices(ApplicationTest& test) {
    auto transfer = [&](bool read) {
        std::optional<std::string> answer;
        test.app.commands().dispatch("hbys_yapistir", {{"text", "not"}},
                                     CommandReply{[&](Json v) { answer = v.dump(); }, [&](std::string e) { answer = e; }});
        test.clock.advance(paste_keys_delay);
        if (read) test.log.reader();
        test.clock.advance(paste_read_timeout);
        EXPECT_TRUE(answer);
    };
    transfer(true);
    transfer(false);
    std::vector<std::string> notices;
    for (const auto& call : test.log.calls)
        if (call.starts_with("notify ")) notices.push_back(call.substr(7));
    return notices;
}

TEST_F(ApplicationTest, WithoutAReceiptOnlyAFailedTransferIsToldByTheDesktop) {
    set_up();
    EXPECT_THAT(transfer_notices(*this), ElementsAre(transfer_failed_title));
}

TEST_F(ApplicationTest, WithAReceiptAnUnconfirmedTransferIsToldByTheDesktopToo) {
    receipts = true;
    set_up();
    EXPECT_THAT(transfer_notices(*this), ElementsAre(transfer_unconfirmed_title, transfer_failed_title));
}

TEST_F(ApplicationTest, AKeyTakenByAnotherProgramIsWrittenDownAndReportedToThePageLater) {
    taken = default_dictation_key;
    set_up();
    EXPECT_EQ(errors.str(), "F9 kisayolu alinamadi: BadAccess\n");
    EXPECT_TRUE(page_events().empty());
    clock.advance(key_failure_notice_delay);
    ASSERT_EQ(page_events().size(), 1u);
    EXPECT_EQ(page_events()[0], (testing::EmittedEvent{"mikrofon-kisayol-yok", nullptr, key_failure_notice_delay}));
}

TEST_F(ApplicationTest, BeforeSetUpEveryCommandSaysTheProgramIsNotReady) {
    for (const char* name : {"hbys_yapistir", "panoya_kopyala", "servis_dogrula", "guncelleme_kontrol", "guncelleme_kur",
                             "kisayollar", "kisayol_ayarla", "dikte_kipi"}) {
        // Each command's text arguments given, so that the table lets the call through to its handler.
        EXPECT_EQ(call(name, {{"text", "not"}, {"rol", "aktarma"}, {"tus", "F10"}, {"kip", "ac-kapa"}}).second,
                  "rejected: " + std::string(not_ready))
            << name;
    }
    EXPECT_EQ(call("baska").second, "rejected: Bilinmeyen komut: baska");
    EXPECT_TRUE(log.calls.empty());
}

// One check and one installation through the assembled commands: both answer from a thread of their
// own, share `pending`, report progress to the platform's page, and a failed installer start leaves a
// new service in `Backend`.
TEST_F(ApplicationTest, UpdateCommandsShareOnePendingReportProgressAndRestartTheServiceAfterAFailedInstall) {
    test::TestKey key;
    const auto temp = std::filesystem::temp_directory_path() / "kalemo-application-test";
    std::filesystem::create_directories(temp);
    update_settings.endpoints = {"https://feed.example/latest.json"};
    update_settings.public_key = key.public_key();
    update_settings.current_version = "0.1.12";
    update_settings.platform_keys = {"linux-x86_64"};
    update_settings.package_file_name = "kalemo-setup.run";
    update_settings.temp_root = temp;
    const std::string package(1000, 'p');
    // The feed offers 0.2.0 against the current 0.1.12, so the check finds an update. The
    // signature covers the package's 1000 bytes and carries the same version as the manifest.
    http.answers["https://feed.example/latest.json"] = {
        .body = R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://feed.example/p.run","signature":")" +
                key.sign(package, "version:0.2.0") + R"("}}})"};
    // Two chunks of 500 out of 1000 bytes give the progress values 50 and 100 expected below.
    http.answers["https://feed.example/p.run"] = {.body = package, .chunks = {500, 500}};
    set_up();
    launcher->failure = "Permission denied (os error 13)";

    const auto [check_thread, found] = call("guncelleme_kontrol");
    EXPECT_NE(check_thread, std::this_thread::get_id());
    EXPECT_EQ(found, R"({"version":"0.2.0"})");
    EXPECT_EQ(call("guncelleme_kur").second, "rejected: Permission denied (os error 13)");
    // The first installation used up the pending update although the installer failed to start, so
    // a second one finds nothing.
    EXPECT_EQ(call("guncelleme_kur").second, "rejected: " + std::string(update::nothing_pending));

    std::vector<std::pair<std::string, Json>> progress;
    for (const auto& e : page_events()) progress.emplace_back(e.name, e.payload);
    EXPECT_THAT(progress, ElementsAre(std::pair<std::string, Json>{"guncelleme-ilerleme", 50},
                                      std::pair<std::string, Json>{"guncelleme-ilerleme", 100}));
    // This matcher ignores order and further entries; the next line adds that a start came last.
    // Unlike the exit stop, this path also waits for the child.
    EXPECT_THAT(log.calls, ::testing::IsSupersetOf({"kill service", "wait service"}));
    EXPECT_EQ(log.calls.back(), "start service");
    EXPECT_TRUE(app.backend().holds_child());
    std::filesystem::remove_all(temp);
}

// Closing the window during an update transfer: the exit stop ends the transfer and returns only
// after the command has answered, so no thread of it outlives the window's objects.
TEST_F(ApplicationTest, TheExitStopEndsAHangingUpdateAndWaitsForItsAnswer) {
    test::TestKey key;
    update_settings.endpoints = {"https://feed.example/latest.json"};
    update_settings.public_key = key.public_key();
    update_settings.current_version = "0.1.12";
    update_settings.platform_keys = {"linux-x86_64"};
    auto silent = std::make_unique<SilentFeed>();
    SilentFeed& hanging = *silent;
    feed = std::move(silent);
    set_up();

    std::optional<std::string> answer;
    app.commands().dispatch("guncelleme_kontrol", Json::object(),
                            CommandReply{[&](Json v) { answer = v.dump(); }, [&](std::string e) { answer = "rejected: " + e; }});
    hanging.wait_until_asked();
    app.shut_down();
    ASSERT_TRUE(answer.has_value());
    EXPECT_THAT(*answer, ::testing::StartsWith("rejected: "));
    EXPECT_THAT(log.calls, ElementsAre("start service", "grab F8", "grab F9", "kill service", "release service"));
}

// The program's own rows: a command that needs text refuses a call without it before it runs.
TEST_F(ApplicationTest, TheCommandsThatNeedTextRefuseACallWithoutIt) {
    set_up();
    const struct {
        const char* command;
        Json args;
        const char* refusal;
    } cases[] = {
        {"hbys_yapistir", Json::object(), "hbys_yapistir komutu için 'text' metni gerekli"},
        {"panoya_kopyala", {{"text", 5}}, "panoya_kopyala komutu için 'text' metni gerekli"},
        {"not_yansit", {{"not", nullptr}}, "not_yansit komutu için 'not' metni gerekli"},
        {"kurum_ayarlari", Json::array(), "kurum_ayarlari komutunun argümanları bir nesne olmalı"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args).second, std::string("rejected: ") + c.refusal) << c.command;
    EXPECT_THAT(log.calls, ElementsAre("start service", "grab F8", "grab F9"));
}

}  // namespace
}  // namespace kalemo
