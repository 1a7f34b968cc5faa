// `hbys_yapistir`: order and timing of the paste, its rejections, and overlapping calls, against
// a fake clipboard and keyboard on a virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/hbys_paste.hpp"
#include "fakes.hpp"

namespace kalemo {
namespace {

using testing::FakeScheduler;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

struct Step {
    Millis at;
    std::string what;
    bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
    return out << step.at.count() << "ms " << step.what;
}

class FakeDesktop final : public Clipboard, public KeyInjector {
public:
    explicit FakeDesktop(const FakeScheduler& clock) : clock_(clock) {}

    std::optional<std::string> read_text() override {
        // A read that waits for another program lets the event loop run what is due meanwhile.
        if (auto during = std::exchange(during_next_read, nullptr)) during();
        return unreadable ? std::nullopt : content;
    }
    std::optional<ClipboardError> set_text(const std::string& text, Sensitivity sensitivity) override {
        if (set_failure) return set_failure;
        content = text;
        steps.push_back({clock_.now, std::string(sensitivity == Sensitivity::secret ? "set secret " : "set ") + text});
        return std::nullopt;
    }
    void send(std::span<const KeyStroke> strokes) override {
        std::string keys = "keys";
        for (const auto& s : strokes)
            keys += std::string(" ") + (s.key == InjectedKey::control ? "Ctrl" : "V") + (s.up ? "-up" : "-down");
        steps.push_back({clock_.now, keys});
        pasted_into_target.push_back(content.value_or("<nothing>"));
    }
    std::optional<std::string> refusal() override { return keys_refused; }

    std::optional<std::string> content;
    bool unreadable = false;
    std::optional<ClipboardError> set_failure;
    std::optional<std::string> keys_refused;
    std::function<void()> during_next_read;
    std::vector<Step> steps;
    std::vector<std::string> pasted_into_target;

private:
    const FakeScheduler& clock_;
};

struct PasteFixture : ::testing::Test {
    FakeScheduler clock;
    FakeDesktop desktop{clock};
    HbysPaster paster{desktop, desktop, clock};
    const std::string ctrl_v = "keys Ctrl-down V-down V-up Ctrl-up";
};

TEST_F(PasteFixture, PlacesTheTextSendsCtrlVAfter40msAndRestoresThePreviousText700msLater) {
    desktop.content = "abc";
    EXPECT_EQ(paster.paste("Anamnez\n\nBulgular"), std::nullopt);
    clock.advance(5s);
    EXPECT_THAT(desktop.steps, ElementsAre(Step{0ms, "set secret Anamnez\n\nBulgular"}, Step{40ms, ctrl_v},
                                   Step{740ms, "set abc"}));
    EXPECT_THAT(desktop.pasted_into_target, ElementsAre("Anamnez\n\nBulgular"));
}

TEST_F(PasteFixture, WithNoPreviousTextThePastedTextStays) {
    for (bool unreadable : {false, true}) {
        desktop.content = unreadable ? std::optional<std::string>("picture") : std::nullopt;
        desktop.unreadable = unreadable;
        desktop.steps.clear();
        EXPECT_EQ(paster.paste(""), std::nullopt);
        clock.advance(5s);
        EXPECT_THAT(desktop.steps, ElementsAre(Step{desktop.steps[0].at, "set secret "},
                                       Step{desktop.steps[0].at + 40ms, ctrl_v}));
        EXPECT_EQ(desktop.content, "");
    }
}

TEST_F(PasteFixture, AClipboardFailureRejectsWithItsTextAndSendsNoKeys) {
    const std::pair<ClipboardError, std::string> cases[] = {
        {ClipboardError::busy, "The native clipboard is not accessible due to being held by another party."},
        {ClipboardError::place_failed,
            "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard"},
    };
    for (const auto& [error, text] : cases) {
        desktop.content = "abc";
        desktop.set_failure = error;
        EXPECT_EQ(paster.paste("not"), text);
        clock.advance(5s);
        EXPECT_TRUE(desktop.steps.empty());
        EXPECT_EQ(desktop.content, "abc");
    }
}

TEST_F(PasteFixture, KeysThatWouldBeDroppedRejectBeforeTheClipboardIsTouched) {
    desktop.content = "abc";
    desktop.keys_refused = "HBYS penceresi yönetici olarak çalışıyor";
    EXPECT_EQ(paster.paste("not"), "HBYS penceresi yönetici olarak çalışıyor");
    clock.advance(5s);
    EXPECT_TRUE(desktop.steps.empty());
    EXPECT_EQ(desktop.content, "abc");
}

TEST_F(PasteFixture, ASecondCallDuringThePendingRestorePastesItsOwnTextAndTheOriginalComesBackOnce) {
    desktop.content = "physician's own";
    paster.paste("first");
    clock.advance(300ms);
    paster.paste("second");
    clock.advance(5s);
    EXPECT_THAT(desktop.pasted_into_target, ElementsAre("first", "second"));
    EXPECT_THAT(desktop.steps, ElementsAre(Step{0ms, "set secret first"}, Step{40ms, ctrl_v},
                                   Step{340ms, "set secret second"}, Step{380ms, ctrl_v},
                                   Step{1080ms, "set physician's own"}));
}

TEST_F(PasteFixture, SomethingCopiedBetweenPasteAndRestoreIsKept) {
    desktop.content = "old";
    paster.paste("note");
    clock.advance(200ms);
    desktop.content = "copied by the physician";
    clock.advance(5s);
    EXPECT_EQ(desktop.content, "copied by the physician");
    EXPECT_EQ(desktop.steps.size(), 2u);
}

TEST_F(PasteFixture, ACopyBetweenTwoPastesBecomesTheTextThatComesBack) {
    desktop.content = "old";
    paster.paste("first");
    clock.advance(200ms);
    desktop.content = "copied in between";
    paster.paste("second");
    clock.advance(5s);
    EXPECT_EQ(desktop.content, "copied in between");
}

TEST_F(PasteFixture, WorkThatComesDueWhileTheClipboardIsReadDoesNotMixTheCallsUp) {
    // The first restore falls due while the second call reads a copy the physician made.
    desktop.content = "old";
    paster.paste("first");
    clock.advance(650ms);
    desktop.content = "copied";
    desktop.during_next_read = [&] { clock.advance(100ms); };
    paster.paste("second");
    // The second call's restore falls due while a third call reads the clipboard.
    clock.advance(600ms);
    desktop.during_next_read = [&] { clock.advance(200ms); };
    paster.paste("third");
    clock.advance(5s);
    EXPECT_THAT(desktop.pasted_into_target, ElementsAre("first", "second", "third"));
    EXPECT_EQ(desktop.content, "copied");
}

TEST_F(PasteFixture, AFailedSecondCallLeavesTheFirstCallsRestoreInPlace) {
    desktop.content = "old";
    paster.paste("first");
    clock.advance(300ms);
    desktop.set_failure = ClipboardError::busy;
    EXPECT_TRUE(paster.paste("second").has_value());
    desktop.set_failure.reset();
    clock.advance(5s);
    EXPECT_EQ(desktop.content, "old");
}

TEST_F(PasteFixture, TheCommandResolvesNullOrRejects) {
    struct Case {
        Json args;
        std::optional<std::string> rejection;
    };
    const Case cases[] = {
        {{{"text", "x"}}, std::nullopt},
        {Json::object(), "invalid args `text` for command `hbys_yapistir`: expected a string"},
        {{{"text", 5}}, "invalid args `text` for command `hbys_yapistir`: expected a string"},
        {Json::array(), "invalid args `text` for command `hbys_yapistir`: expected a string"},
    };
    for (const auto& c : cases) {
        std::optional<Json> resolved;
        std::optional<std::string> rejected;
        paster.command()(c.args, CommandReply{[&](Json v) { resolved = v; }, [&](std::string e) { rejected = e; }});
        EXPECT_EQ(rejected, c.rejection) << c.args;
        if (!c.rejection) {
            EXPECT_EQ(resolved, Json(nullptr));
        }
    }
}

TEST(ClipboardOpen, RetriesSixTimesFiveMillisecondsApart) {
    for (int succeed_at : {1, 6, 0}) {
        FakeScheduler clock;
        int attempts = 0;
        const bool opened = open_with_retries([&] { return ++attempts == succeed_at; }, clock);
        EXPECT_EQ(opened, succeed_at != 0);
        EXPECT_EQ(attempts, succeed_at == 0 ? 6 : succeed_at);
        EXPECT_EQ(clock.now, Millis{5 * (succeed_at == 0 ? 6 : succeed_at - 1)});
    }
}

}  // namespace
}  // namespace kalemo
