// The global shortcuts: press/release from the system's signals, the handler's table, and
// registration failures, against a fake hot-key system and a virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/shortcuts.hpp"
#include "core/support_log.hpp"
#include "fakes.hpp"

namespace kalemo {
namespace {

using testing::EmittedEvent;
using testing::FakeScheduler;
using testing::RecordingSink;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

class FakeHotkeys final : public HotkeySystem {
public:
    std::optional<std::string> grab(Key key) override {
        grabbed.push_back(key);
        if (key == Key::F8 && f8_taken) return "BadAccess (attempt to access private resource denied)";
        if (key == Key::F9 && f9_taken) return "BadAccess (attempt to access private resource denied)";
        return std::nullopt;
    }
    bool is_down(Key key) override { return down[key == Key::F8 ? 0 : 1]; }
    void set_press_handler(PressHandler handler) override { press = std::move(handler); }

    PressHandler press;
    std::vector<Key> grabbed;
    bool f8_taken = false;
    bool f9_taken = false;
    bool down[2] = {false, false};
};

struct FacilityFixture : ::testing::Test {
    FakeHotkeys hotkeys;
    FakeScheduler clock;
    std::vector<std::pair<ShortcutEvent, Millis>> seen;
    ShortcutFacility facility{hotkeys, clock, [this](const ShortcutEvent& e) { seen.emplace_back(e, clock.now); }};

    void hold(Key key, Millis duration) {
        const auto start = clock.now;
        hotkeys.down[key == Key::F8 ? 0 : 1] = true;
        hotkeys.press(key, no_modifiers);
        // The system repeats the press while the key is held.
        for (Millis t = 30ms; t < duration; t += 30ms) {
            clock.advance(30ms);
            hotkeys.press(key, no_modifiers);
        }
        clock.advance(start + duration - clock.now);
        hotkeys.down[key == Key::F8 ? 0 : 1] = false;
    }
};

TEST_F(FacilityFixture, AHeldKeyGivesOnePressAndOneReleaseAtTheFirstSampleThatFindsItUp) {
    hold(Key::F9, 1020ms);
    clock.advance(1s);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first.state, KeyState::pressed);
    EXPECT_EQ(seen[0].second, 0ms);
    EXPECT_EQ(seen[1].first.state, KeyState::released);
    EXPECT_EQ(seen[1].second, 1050ms);  // samples every 50 ms; the one at 1050 ms finds it up
}

TEST_F(FacilityFixture, TheKeyCanBeUsedAgainAfterItsRelease) {
    hold(Key::F8, 100ms);
    clock.advance(100ms);
    hold(Key::F8, 100ms);
    clock.advance(100ms);
    EXPECT_EQ(seen.size(), 4u);
}

TEST(ShortcutHandler, SendsTheTableEventsAndNothingElse) {
    struct Case {
        const char* what;
        ShortcutEvent event;
        std::optional<bool> focus;
        std::vector<std::pair<std::string, Json>> expected;
    };
    const Case cases[] = {
        {"F9 press", {Key::F9, no_modifiers, KeyState::pressed}, true, {{"mikrofon", nullptr}}},
        {"F9 release", {Key::F9, no_modifiers, KeyState::released}, true, {}},
        {"F8 press", {Key::F8, no_modifiers, KeyState::pressed}, true, {}},
        {"F8 release, main focused", {Key::F8, no_modifiers, KeyState::released}, true, {{"hbys-aktar", true}}},
        {"F8 release, main not focused", {Key::F8, no_modifiers, KeyState::released}, false, {{"hbys-aktar", false}}},
        {"F8 release, focus unknown", {Key::F8, no_modifiers, KeyState::released}, std::nullopt,
            {{"hbys-aktar", false}}},
        {"Shift+F8 release", {Key::F8, shift, KeyState::released}, true, {}},
        {"Ctrl+F9 press", {Key::F9, control, KeyState::pressed}, true, {}},
        {"Alt+Super+F9 press", {Key::F9, alt | super, KeyState::pressed}, true, {}},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        handle_shortcut(c.event, sink, [&] { return c.focus; });
        std::vector<std::pair<std::string, Json>> got;
        for (const auto& e : sink.events) got.emplace_back(e.name, e.payload);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(ShortcutHandler, F8WithoutAFocusQuerySendsFalse) {
    RecordingSink sink;
    handle_shortcut({Key::F8, no_modifiers, KeyState::released}, sink, nullptr);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].payload, false);
}

struct RegistrationCase {
    const char* what;
    bool f8_taken;
    bool f9_taken;
    std::string lines;
    std::vector<std::string> events;
};

void PrintTo(const RegistrationCase& c, std::ostream* out) { *out << c.what; }

class ShortcutRegistration : public ::testing::TestWithParam<RegistrationCase> {};

// The log's one file, in memory.
class MemoryLogFiles final : public LogFiles {
public:
    explicit MemoryLogFiles(std::string& text) : text_(text) {}
    std::size_t size() override { return text_.size(); }
    void append(std::string_view bytes) override { text_ += bytes; }
    void rotate() override { text_.clear(); }
    std::string read_all() override { return text_; }

private:
    std::string& text_;
};

TEST_P(ShortcutRegistration, ATakenKeyGivesItsLineAndOneFailureEventTwoSecondsLater) {
    const auto& c = GetParam();
    FakeHotkeys hotkeys;
    hotkeys.f8_taken = c.f8_taken;
    hotkeys.f9_taken = c.f9_taken;
    FakeScheduler clock;
    RecordingSink sink(&clock);
    ShortcutFacility facility(hotkeys, clock, [](const ShortcutEvent&) {});
    std::ostringstream errors;
    std::string log;
    use_support_log(std::make_shared<SupportLog>(std::make_unique<MemoryLogFiles>(log)));

    register_shortcuts(facility, clock, sink, errors);
    use_support_log(nullptr);

    EXPECT_THAT(hotkeys.grabbed, ElementsAre(Key::F8, Key::F9));
    EXPECT_EQ(errors.str(), c.lines);
    // The log names the key and nothing of the system's text.
    EXPECT_EQ(log.find("BadAccess"), std::string::npos) << log;
    EXPECT_EQ(log.find("kisayol-alinamadi tus=F8\n") != std::string::npos, c.f8_taken) << log;
    EXPECT_EQ(log.find("kisayol-alinamadi tus=F9\n") != std::string::npos, c.f9_taken) << log;
    clock.advance(1999ms);
    EXPECT_THAT(sink.events, IsEmpty());
    clock.advance(60s);
    std::vector<std::string> names;
    for (const auto& e : sink.events) {
        names.push_back(e.name);
        EXPECT_EQ(e.payload, nullptr);
        EXPECT_EQ(e.at, 2000ms);
    }
    EXPECT_EQ(names, c.events);
}

const std::string denied = "BadAccess (attempt to access private resource denied)";
INSTANTIATE_TEST_SUITE_P(Keys, ShortcutRegistration,
    ::testing::Values(RegistrationCase{"both free", false, false, "", {}},
        RegistrationCase{"F8 taken", true, false, "F8 kisayolu alinamadi: " + denied + "\n", {"hbys-kisayol-yok"}},
        RegistrationCase{"F9 taken", false, true, "F9 kisayolu alinamadi: " + denied + "\n", {"mikrofon-kisayol-yok"}},
        RegistrationCase{"both taken", true, true,
            "F8 kisayolu alinamadi: " + denied + "\nF9 kisayolu alinamadi: " + denied + "\n",
            {"hbys-kisayol-yok", "mikrofon-kisayol-yok"}}),
    [](const ::testing::TestParamInfo<RegistrationCase>& param_info) {
        std::string name = param_info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
}  // namespace kalemo
