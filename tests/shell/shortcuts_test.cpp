// The global shortcuts: press/release from the system's signals, the handler's table with
// push-to-talk, and registration failures, against a fake hot-key system and a virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/shortcuts.hpp"
#include "core/support_log.hpp"
#include "fake_hotkeys.hpp"
#include "fakes.hpp"

namespace kalemo {
namespace {

using testing::EmittedEvent;
using testing::FakeScheduler;
using testing::RecordingSink;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

constexpr KeyChord f8 = default_transfer_key;
constexpr KeyChord f9 = default_dictation_key;

using testing::FakeHotkeys;

// What the X server says of a key another program holds.
const std::string denied = "BadAccess (attempt to access private resource denied)";

struct FacilityFixture : ::testing::Test {
    FakeHotkeys hotkeys{denied};
    FakeScheduler clock;
    std::vector<std::pair<ShortcutEvent, Millis>> seen;
    ShortcutFacility facility{hotkeys, clock, [this](const ShortcutEvent& e) { seen.emplace_back(e, clock.now); }};

    void SetUp() override {
        ASSERT_EQ(facility.register_key(KeyRole::transfer, f8), std::nullopt);
        ASSERT_EQ(facility.register_key(KeyRole::dictation, f9), std::nullopt);
    }

    // The system repeats the press while the key is held, every 30 ms.
    void hold(const KeyChord& key, Millis duration, unsigned modifiers = no_modifiers) {
        const auto start = clock.now;
        hotkeys.down.insert(key);
        hotkeys.press(key, modifiers);
        for (Millis t = 30ms; t < duration; t += 30ms) {
            clock.advance(30ms);
            hotkeys.press(key, modifiers);
        }
        clock.advance(start + duration - clock.now);
        hotkeys.down.erase(key);
    }
};

TEST_F(FacilityFixture, AHeldKeyGivesOnePressAndOneReleaseAtTheFirstSampleThatFindsItUp) {
    hold(f9, 1020ms);
    clock.advance(1s);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, (ShortcutEvent{KeyRole::dictation, KeyState::pressed}));
    EXPECT_EQ(seen[0].second, 0ms);
    EXPECT_EQ(seen[1].first, (ShortcutEvent{KeyRole::dictation, KeyState::released}));
    EXPECT_EQ(seen[1].second, 1050ms);  // samples every 50 ms; the one at 1050 ms finds it up
}

TEST_F(FacilityFixture, TheKeyCanBeUsedAgainAfterItsRelease) {
    hold(f8, 100ms);
    clock.advance(100ms);
    hold(f8, 100ms);
    clock.advance(100ms);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(FacilityFixture, OnlyTheKeyWithExactlyItsOwnModifiersCounts) {
    hold(f8, 100ms, shift);
    hold(f9, 100ms, alt | super);
    clock.advance(1s);
    EXPECT_THAT(seen, IsEmpty());

    const KeyChord chord = *parse_key("Ctrl+Alt+K");
    ASSERT_EQ(facility.register_key(KeyRole::dictation, chord), std::nullopt);
    hold(chord, 100ms, control | alt);
    clock.advance(1s);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first.role, KeyRole::dictation);
}

TEST_F(FacilityFixture, ANewKeyIsTakenBeforeTheOldIsGivenBackAndARefusedOneKeepsTheOld) {
    hotkeys.calls.clear();
    const KeyChord f10 = *parse_key("F10"), f11 = *parse_key("F11");
    hotkeys.taken.insert(f11);

    EXPECT_EQ(facility.register_key(KeyRole::transfer, f10), std::nullopt);
    EXPECT_THAT(facility.register_key(KeyRole::transfer, f11), ::testing::Optional(::testing::HasSubstr("BadAccess")));
    EXPECT_EQ(facility.register_key(KeyRole::transfer, f10), std::nullopt) << "the key it holds";
    EXPECT_THAT(hotkeys.calls, ElementsAre("grab F10", "release F8", "grab F11"));
    EXPECT_EQ(facility.key(KeyRole::transfer), f10);

    // The key given up is no longer the transfer's; the kept one is.
    hold(f8, 100ms);
    hold(f11, 100ms);
    clock.advance(1s);
    EXPECT_THAT(seen, IsEmpty());
    hold(f10, 100ms);
    clock.advance(1s);
    EXPECT_EQ(seen.size(), 2u);
}

// The handler with a virtual clock, fed as the facility feeds it.
struct HandlerFixture : ::testing::Test {
    FakeScheduler clock;
    RecordingSink sink{&clock};
    std::optional<bool> focus = true;
    ShortcutHandler handler{sink, clock, [this] { return focus; }};

    std::vector<std::pair<std::string, Json>> heard() {
        std::vector<std::pair<std::string, Json>> got;
        for (const auto& e : sink.events) got.emplace_back(e.name, e.payload);
        return got;
    }
    void use(KeyRole role, Millis held) {
        handler.handle({role, KeyState::pressed});
        clock.advance(held);
        handler.handle({role, KeyState::released});
    }
};

TEST_F(HandlerFixture, SendsTheTableEventsAndNothingElse) {
    struct Case {
        const char* what;
        ShortcutEvent event;
        std::optional<bool> focus;
        std::vector<std::pair<std::string, Json>> expected;
    };
    const Case cases[] = {
        {"dictation press", {KeyRole::dictation, KeyState::pressed}, true, {{"mikrofon", nullptr}}},
        {"dictation release", {KeyRole::dictation, KeyState::released}, true, {}},
        {"transfer press", {KeyRole::transfer, KeyState::pressed}, true, {}},
        {"transfer release, main focused", {KeyRole::transfer, KeyState::released}, true, {{"hbys-aktar", true}}},
        {"transfer release, main not focused", {KeyRole::transfer, KeyState::released}, false, {{"hbys-aktar", false}}},
        {"transfer release, focus unknown", {KeyRole::transfer, KeyState::released}, std::nullopt,
            {{"hbys-aktar", false}}},
    };
    for (const auto& c : cases) {
        sink.events.clear();
        focus = c.focus;
        handler.handle(c.event);
        EXPECT_EQ(heard(), c.expected) << c.what;
    }
    ShortcutHandler without_query(sink, clock, nullptr);
    sink.events.clear();
    without_query.handle({KeyRole::transfer, KeyState::released});
    EXPECT_EQ(heard(), (std::vector<std::pair<std::string, Json>>{{"hbys-aktar", false}}));
}

TEST_F(HandlerFixture, HeldToTalkStartsAtThePressSendsAfterHalfASecondAndGivesUpAShorterPress) {
    handler.set_mode(DictationMode::hold);
    const Json start{{"durum", "basla"}}, send{{"durum", "bitir"}}, give_up{{"durum", "vazgec"}};
    struct Case {
        Millis held;
        Json end;
    };
    for (const auto& c : {Case{100ms, give_up}, Case{499ms, give_up}, Case{500ms, send}, Case{4s, send}}) {
        sink.events.clear();
        use(KeyRole::dictation, c.held);
        EXPECT_EQ(heard(), (std::vector<std::pair<std::string, Json>>{{"mikrofon", start}, {"mikrofon", c.end}}))
            << c.held.count() << " ms";
        clock.advance(1s);
    }

    // A short press soon after a long one is judged by its own length, not by the first's timer.
    sink.events.clear();
    handler.handle({KeyRole::dictation, KeyState::pressed});
    clock.advance(450ms);
    handler.handle({KeyRole::dictation, KeyState::released});
    clock.advance(20ms);
    use(KeyRole::dictation, 100ms);
    EXPECT_EQ(heard().back(), (std::pair<std::string, Json>{"mikrofon", give_up}));
}

TEST_F(HandlerFixture, AHoldKeepsTheModeItWasPressedIn) {
    handler.set_mode(DictationMode::hold);
    handler.handle({KeyRole::dictation, KeyState::pressed});
    handler.set_mode(DictationMode::toggle);
    clock.advance(1s);
    handler.handle({KeyRole::dictation, KeyState::released});
    use(KeyRole::dictation, 1s);
    EXPECT_EQ(heard(), (std::vector<std::pair<std::string, Json>>{{"mikrofon", {{"durum", "basla"}}},
                                                                   {"mikrofon", {{"durum", "bitir"}}},
                                                                   {"mikrofon", nullptr}}));
}

// Auto-repeat through the facility: one start and one end however long the key is held.
TEST_F(FacilityFixture, HeldToTalkThroughTheFacilityIgnoresAutoRepeat) {
    RecordingSink sink(&clock);
    ShortcutHandler handler(sink, clock, nullptr);
    handler.set_mode(DictationMode::hold);
    ShortcutFacility talking(hotkeys, clock, [&](const ShortcutEvent& e) { handler.handle(e); });
    ASSERT_EQ(talking.register_key(KeyRole::dictation, *parse_key("Num0")), std::nullopt);
    for (const Millis held : {Millis(3s), Millis(200ms)}) {
        hold(*parse_key("Num0"), held);
        clock.advance(1s);
    }
    std::vector<Json> steps;
    for (const auto& e : sink.events) steps.push_back(e.payload["durum"]);
    EXPECT_THAT(steps, ElementsAre("basla", "bitir", "basla", "vazgec"));
}

struct RegistrationCase {
    const char* what;
    std::set<KeyChord> taken;
    std::string lines;
    std::vector<std::string> events;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the short label for a
// parameter instead of its raw form.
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
    FakeHotkeys hotkeys{denied};
    hotkeys.taken = c.taken;
    FakeScheduler clock;
    RecordingSink sink(&clock);
    ShortcutFacility facility(hotkeys, clock, [](const ShortcutEvent&) {});
    std::ostringstream errors;
    std::string log;
    use_support_log(std::make_shared<SupportLog>(std::make_unique<MemoryLogFiles>(log)));

    register_shortcuts(facility, {*parse_key("Ctrl+F8"), f9}, clock, sink, errors);
    use_support_log(nullptr);

    EXPECT_THAT(hotkeys.calls, ElementsAre("grab Ctrl+F8", "grab F9"));
    EXPECT_EQ(errors.str(), c.lines);
    // The log names the key and nothing of the system's text.
    EXPECT_EQ(log.find("BadAccess"), std::string::npos) << log;
    EXPECT_EQ(log.find("kisayol-alinamadi tus=Ctrl+F8\n") != std::string::npos, c.taken.count(*parse_key("Ctrl+F8")) == 1) << log;
    EXPECT_EQ(log.find("kisayol-alinamadi tus=F9\n") != std::string::npos, c.taken.count(f9) == 1) << log;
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

INSTANTIATE_TEST_SUITE_P(Keys, ShortcutRegistration,
    ::testing::Values(RegistrationCase{"both free", {}, "", {}},
        RegistrationCase{"transfer taken", {*parse_key("Ctrl+F8")}, "Ctrl+F8 kisayolu alinamadi: " + denied + "\n",
            {"hbys-kisayol-yok"}},
        RegistrationCase{"dictation taken", {f9}, "F9 kisayolu alinamadi: " + denied + "\n", {"mikrofon-kisayol-yok"}},
        RegistrationCase{"both taken", {*parse_key("Ctrl+F8"), f9},
            "Ctrl+F8 kisayolu alinamadi: " + denied + "\nF9 kisayolu alinamadi: " + denied + "\n",
            {"hbys-kisayol-yok", "mikrofon-kisayol-yok"}}),
    [](const ::testing::TestParamInfo<RegistrationCase>& param_info) {
        std::string name = param_info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
}  // namespace kalemo
