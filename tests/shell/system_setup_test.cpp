// The shell's work with the system as the application runs it: set-up order, `Backend`, the
// exit stop and the command, against fakes of every platform part.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/backend.hpp"
#include "core/system_setup.hpp"
#include "fakes.hpp"

namespace kalemo {
namespace {

using testing::FakeScheduler;
using testing::RecordingSink;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Shared by reference among all the fakes below, so calls made to different parts of the system
// land in one sequence and their relative order can be asserted. reader keeps the callback of the
// latest offered text until a test calls it.
struct Log {
    std::vector<std::string> calls;
    std::optional<std::string> clipboard;
    ReadHandler reader;
};

// The destructor logs too, which makes the moment the owner lets go of the child visible next to
// kill and wait.
struct LoggedChild final : ChildProcess {
    explicit LoggedChild(Log& l) : log(l) {}
    ~LoggedChild() override { log.calls.push_back("release service"); }
    void kill() override { log.calls.push_back("kill service"); }
    void wait() override { log.calls.push_back("wait service"); }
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

// Stores the handler in a variable owned by the fixture, because this object is handed over to the
// layer and the test still has to trigger keys afterwards.
struct LoggedHotkeys final : HotkeySystem {
    explicit LoggedHotkeys(Log& l, PressHandler& p) : log(l), press(p) {}
    void set_press_handler(PressHandler handler) override { press = std::move(handler); }
    std::optional<std::string> grab(Key key) override {
        log.calls.push_back("grab " + std::string(key_name(key)));
        return std::nullopt;
    }
    // Every key reads as up, so a single press is followed by a release at the next sample. The F8
    // test needs no separate lift.
    bool is_down(Key) override { return false; }
    Log& log;
    PressHandler& press;
};

// Serves as both clipboard and key injector. The fixture makes one object for each role, and they
// stay consistent because all state lives in the Log.
struct LoggedDesktop final : Clipboard, KeyInjector {
    explicit LoggedDesktop(Log& l) : log(l) {}
    std::optional<std::string> read_text() override { return log.clipboard; }
    std::optional<ClipboardError> set_text(const std::string& text, Sensitivity) override {
        log.calls.push_back("clipboard " + text);
        log.clipboard = text;
        return std::nullopt;
    }
    std::optional<ClipboardError> offer_text(const std::string& text, ReadHandler on_read) override {
        log.calls.push_back("offer " + text);
        log.clipboard = text;
        // The callback is kept and not called, so a test can look at the state between the paste
        // keys and the moment the text is read.
        log.reader = std::move(on_read);
        return std::nullopt;
    }
    void withdraw() override {
        log.calls.push_back("withdraw");
        log.clipboard.reset();
    }
    void send(std::span<const KeyStroke>) override { log.calls.push_back("ctrl+v"); }
    Log& log;
};

// Hands the scheduler's virtual clock to the test while the layer owns a forwarding copy.
struct ForwardingScheduler final : Scheduler {
    explicit ForwardingScheduler(FakeScheduler& c) : clock(c) {}
    void sleep(Millis d) override { clock.sleep(d); }
    void after(Millis d, std::function<void()> w) override { clock.after(d, std::move(w)); }
    FakeScheduler& clock;
};

// Runs the real set-up against fakes. The log, clock, press and focus are declared before app and
// so outlive it, which matters because a child destroyed with app still writes to the log.
struct SystemFixture : ::testing::Test {
    Log log;
    FakeScheduler clock;
    RecordingSink sink{&clock};
    HotkeySystem::PressHandler press;
    std::optional<bool> focus = false;
    std::ostringstream errors;
    Application app;

    void SetUp() override {
        app.events = &sink;
        // The second argument is a function that builds the platform parts. Each part is owned by
        // the layer but refers back to the fixture, so the test keeps a view of them.
        install_system(
            app,
            [this] {
                SystemLayer layer;
                layer.processes = std::make_shared<LoggedProcesses>(log);
                layer.hotkeys = std::make_unique<LoggedHotkeys>(log, press);
                layer.clipboard = std::make_unique<LoggedDesktop>(log);
                layer.keys = std::make_unique<LoggedDesktop>(log);
                layer.scheduler = std::make_unique<ForwardingScheduler>(clock);
                // Reads focus when asked, so a test may change it after the set-up.
                layer.main_focused = [this] { return focus; };
                return layer;
            },
            errors);
    }
};

TEST_F(SystemFixture, SetUpRegistersF8ThenF9ThenStartsTheServiceAndTheExitStopEndsItWithoutWaiting) {
    app.run_setup();
    EXPECT_THAT(log.calls, ElementsAre("grab F8", "grab F9", "start service"));
    ASSERT_NE(app.state.get<Backend>(), nullptr);
    EXPECT_NE(app.state.get<ProcessSystem>(), nullptr);
    EXPECT_TRUE(app.state.get<Backend>()->holds_child());
    app.run_exit();
    // No "wait service" stands between kill and release: leaving the program must not block on the
    // service.
    EXPECT_THAT(log.calls, ElementsAre("grab F8", "grab F9", "start service", "kill service", "release service"));
}

TEST_F(SystemFixture, KeysReachThePageAndTheCommandPastes) {
    app.run_setup();
    press(Key::F9, no_modifiers);
    press(Key::F8, no_modifiers);
    // Time for a sample to find F8 up. F9 sends its event on the press and needs no such wait.
    clock.advance(100ms);
    std::vector<std::pair<std::string, Json>> got;
    for (const auto& e : sink.events) got.emplace_back(e.name, e.payload);
    EXPECT_THAT(got, ElementsAre(std::pair<std::string, Json>{"mikrofon", nullptr},
                         std::pair<std::string, Json>{"hbys-aktar", false}));

    std::optional<Json> resolved;
    app.commands.dispatch("hbys_yapistir", {{"text", "not"}},
        CommandReply{[&](Json v) { resolved = v; }, [](std::string e) { FAIL() << e; }});
    EXPECT_EQ(log.calls.back(), "ctrl+v");
    // The keys have been sent, but the reply stays open until somebody reads the offered text.
    EXPECT_EQ(resolved, std::nullopt);
    log.reader(ClipboardReader::focused);
    // The reply is a JSON null, which is distinct from the empty optional that means no reply yet.
    EXPECT_EQ(resolved, Json(nullptr));

    // "Kopyala" goes through the same clipboard, and what the shell left there is taken back at exit.
    app.commands.dispatch("panoya_kopyala", {{"text", "kopya"}},
        CommandReply{[&](Json v) { resolved = v; }, [](std::string e) { FAIL() << e; }});
    EXPECT_EQ(log.calls.back(), "clipboard kopya");
    app.run_exit();
    // Looks for the call anywhere in the log, since leaving also stops the service and logs that.
    EXPECT_THAT(log.calls, ::testing::Contains("withdraw"));
}

}  // namespace
}  // namespace kalemo
