// `hbys_yapistir` and `panoya_kopyala`: what the clipboard holds before, during and after a
// transfer, when the command answers, overlapping calls and the exit, against a fake desktop on a
// virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/hbys_paste.hpp"
#include "fakes.hpp"

namespace kalemo {
namespace {

using testing::FakeScheduler;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// One logged action on the clipboard or keyboard with its time. Comparing lists of these checks
// both the order and the exact moments.
struct Step {
    Millis at;
    std::string what;
    bool operator==(const Step&) const = default;
};

// Lets a failed comparison print readable steps instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Step& step) {
    return out << step.at.count() << "ms " << step.what;
}

// The clipboard, the focused program that reads it, and the physician's own copies.
class FakeDesktop final : public Clipboard, public KeyInjector {
public:
    explicit FakeDesktop(const FakeScheduler& clock) : clock_(clock) {}

    // The hook is taken out before it runs, so it fires once even if the work it triggers reads
    // the clipboard again. The content is looked up afterwards, so the caller gets what that work
    // left behind.
    std::optional<std::string> read_text() override {
        // A read that waits for another program lets the event loop run what is due meanwhile.
        if (auto during = std::exchange(during_next_read, nullptr)) during();
        return unreadable ? std::nullopt : content;
    }
    // A set failure leaves content and log untouched, as if the clipboard had never been opened.
    // On success no read handler is kept, so later reads of this text are not reported.
    std::optional<ClipboardError> set_text(const std::string& text, Sensitivity sensitivity) override {
        if (set_failure) return set_failure;
        place(text, nullptr);
        log(std::string(sensitivity == Sensitivity::secret ? "set secret " : "set ") + text);
        return std::nullopt;
    }
    // Unlike set_text it keeps the handler, which is how a paste learns that its text was read.
    std::optional<ClipboardError> offer_text(const std::string& text, ReadHandler on_read) override {
        if (set_failure) return set_failure;
        place(text, std::move(on_read));
        log("offer " + text);
        return std::nullopt;
    }
    // Does nothing once something else has taken the clipboard: the physician's copy is not erased
    // and no step is logged.
    void withdraw() override {
        if (!ours_) return;
        place(std::nullopt, nullptr);
        log("withdraw");
    }
    // Writes all strokes as one step, for example "keys Ctrl-down V-down V-up Ctrl-up". It
    // triggers no read; tests schedule the target's read themselves to control how slow the target
    // is.
    void send(std::span<const KeyStroke> strokes) override {
        std::string keys = "keys";
        for (const auto& s : strokes)
            keys += std::string(" ") + (s.key == InjectedKey::control ? "Ctrl" : "V") + (s.up ? "-up" : "-down");
        log(keys);
    }
    std::optional<std::string> refusal() override { return keys_refused; }

    // A program reads the clipboard now; the shell hears of it only for its own offer.
    void read_by(ClipboardReader reader) {
        // Only the focused program's reads count as received text, but the handler hears of every
        // reader, so the paster has to decide which ones complete a transfer.
        if (reader == ClipboardReader::focused) received.push_back(content.value_or("<nothing>"));
        if (on_read_) on_read_(reader);
    }
    // Something else takes the clipboard: the physician's copy in another program.
    void copy_elsewhere(std::optional<std::string> text) {
        // Placing drops the old read handler, so the shell hears nothing of later reads. It also
        // marks the content as ours, which is why the flag is cleared after it and not before.
        place(std::move(text), nullptr);
        ours_ = false;
    }

    std::optional<std::string> content;
    // Stands for content that is not text. Each placement resets it, so a test sets it after
    // placing.
    bool unreadable = false;
    // While set, both ways of writing fail with this error, including the write that restores the
    // old text.
    std::optional<ClipboardError> set_failure;
    std::optional<std::string> keys_refused;
    // Runs inside the next read_text; tests use it to move the clock in the middle of a paste.
    std::function<void()> during_next_read;
    std::vector<Step> steps;
    std::vector<std::string> received;  // what the focused program got at each read
    Millis origin{0};                   // steps are logged from here

private:
    // Every change of content goes through here, so the text, its handler and its owner cannot get
    // out of step.
    void place(std::optional<std::string> text, ReadHandler on_read) {
        content = std::move(text);
        unreadable = false;
        on_read_ = std::move(on_read);
        ours_ = true;
    }
    void log(std::string what) { steps.push_back({clock_.now - origin, std::move(what)}); }

    const FakeScheduler& clock_;
    ReadHandler on_read_;
    bool ours_ = false;
};

// How one call ended and when; no error means it resolved.
struct Answer {
    Millis at;
    std::optional<std::string> error;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    return out << answer.at.count() << "ms " << answer.error.value_or("resolved");
}

const std::string ctrl_v_keys = "keys Ctrl-down V-down V-up Ctrl-up";

// The desktop is passed twice, as clipboard and as key injector, so both kinds of action land in
// one ordered log. It and the clock are declared before the paster, which uses them.
struct PasteFixture : ::testing::Test {
    FakeScheduler clock;
    FakeDesktop desktop{clock};
    HbysPaster paster{desktop, desktop, clock};
    std::vector<Answer> answers;
    const std::string ctrl_v = ctrl_v_keys;

    void paste(const std::string& text) {
        paster.paste(text, [this](std::optional<std::string> error) { answers.push_back({clock.now, error}); });
    }
    // Work on the desktop at a moment of the clock (which a paste's 40 ms have already moved).
    void at(Millis when, std::function<void()> work) { clock.after(when - clock.now, std::move(work)); }
    // Takes a moment of the clock, not a delay. After a paste at 0 the clock stands at 40 ms, so
    // read_at(90ms) queues the read 50 ms ahead.
    void read_at(Millis when, ClipboardReader reader = ClipboardReader::focused) {
        at(when, [this, reader] { desktop.read_by(reader); });
    }
};

TEST(HbysPaste, WhatTheClipboardHoldsAroundATransfer) {
    enum class Before { nothing, text, picture, earlier_paste, copied_note };
    // Times count from the start of the paste. The reads, the physician's copy and the exit are
    // inputs; answers, steps and left are the expected outcome.
    struct Case {
        const char* name;
        Before before;
        std::vector<std::pair<Millis, ClipboardReader>> reads;
        std::optional<std::pair<Millis, std::string>> physician_copies;
        std::optional<Millis> exit_at;
        std::vector<Answer> answers;
        std::vector<Step> steps;
        std::optional<std::string> left;
    };
    const auto focused = ClipboardReader::focused;
    const std::string& ctrl_v = ctrl_v_keys;
    const std::string note = "Anamnez\n\nBulgular";
    // The keys go out 40 ms after the offer, and the restore comes 700 ms after a read: 90 gives
    // 790, 1500 gives 2200. Further reads push it back, but no later than 2 s after the first: the
    // read at 2000 would give 2700, yet the first at 100 caps it at 2100. Without a read that
    // counts, the call fails 4 s after the keys, at 4040.
    const Case cases[] = {
        {"no text before: emptied after the read", Before::nothing, {{90ms, focused}}, {}, {}, {{90ms, {}}},
            {{0ms, "offer " + note}, {40ms, ctrl_v}, {790ms, "withdraw"}}, std::nullopt},
        {"a picture before counts as no text", Before::picture, {{90ms, focused}}, {}, {}, {{90ms, {}}},
            {{0ms, "offer " + note}, {40ms, ctrl_v}, {790ms, "withdraw"}}, std::nullopt},
        {"text before: back 700 ms after the read", Before::text, {{90ms, focused}}, {}, {}, {{90ms, {}}},
            {{0ms, "offer " + note}, {40ms, ctrl_v}, {790ms, "set eski pano"}}, "eski pano"},
        {"the text before is an earlier paste of ours: never brought back", Before::earlier_paste, {{90ms, focused}},
            {}, {}, {{90ms, {}}}, {{0ms, "offer " + note}, {40ms, ctrl_v}, {790ms, "withdraw"}}, std::nullopt},
        {"the text before is the note of Kopyala: back with its marks", Before::copied_note, {{90ms, focused}}, {},
            {}, {{90ms, {}}}, {{0ms, "offer " + note}, {40ms, ctrl_v}, {790ms, "set secret kopyalanan not"}},
            "kopyalanan not"},
        {"the physician copies between paste and restore: the copy stays", Before::text, {{90ms, focused}},
            std::pair{400ms, std::string("hekimin kopyası")}, {}, {{90ms, {}}}, {{0ms, "offer " + note}, {40ms, ctrl_v}},
            "hekimin kopyası"},
        {"the target reads late: the answer and the restore wait for it", Before::text, {{1500ms, focused}}, {}, {},
            {{1500ms, {}}}, {{0ms, "offer " + note}, {40ms, ctrl_v}, {2200ms, "set eski pano"}}, "eski pano"},
        {"each read moves the restore, up to 2 s after the first", Before::text,
            {{100ms, focused}, {600ms, focused}, {1100ms, focused}, {1600ms, focused}, {2000ms, focused}}, {}, {},
            {{100ms, {}}}, {{0ms, "offer " + note}, {40ms, ctrl_v}, {2100ms, "set eski pano"}}, "eski pano"},
        {"the target never reads: the call fails and the clipboard comes back", Before::text, {}, {}, {},
            {{4040ms, paste_not_read_text}}, {{0ms, "offer " + note}, {40ms, ctrl_v}, {4040ms, "set eski pano"}},
            "eski pano"},
        {"only a clipboard manager reads: not a transfer", Before::nothing, {{50ms, ClipboardReader::other}}, {}, {},
            {{4040ms, paste_not_read_text}}, {{0ms, "offer " + note}, {40ms, ctrl_v}, {4040ms, "withdraw"}},
            std::nullopt},
        {"a reader that cannot be told apart counts", Before::text, {{90ms, ClipboardReader::unknown}}, {}, {},
            {{90ms, {}}}, {{0ms, "offer " + note}, {40ms, ctrl_v}, {790ms, "set eski pano"}}, "eski pano"},
        {"exit with a restore pending: restored at once", Before::text, {{90ms, focused}}, {}, 300ms, {{90ms, {}}},
            {{0ms, "offer " + note}, {40ms, ctrl_v}, {300ms, "set eski pano"}}, "eski pano"},
        {"exit before the read: emptied at once, the call fails", Before::nothing, {}, {}, 300ms,
            {{300ms, paste_not_read_text}}, {{0ms, "offer " + note}, {40ms, ctrl_v}, {300ms, "withdraw"}},
            std::nullopt},
        {"exit with the note of Kopyala brought back: emptied", Before::copied_note, {{90ms, focused}}, {}, 2s,
            {{90ms, {}}},
            {{0ms, "offer " + note}, {40ms, ctrl_v}, {790ms, "set secret kopyalanan not"}, {2000ms, "withdraw"}},
            std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScheduler clock;
        FakeDesktop desktop{clock};
        HbysPaster paster{desktop, desktop, clock};
        switch (c.before) {
        case Before::nothing: break;
        case Before::text: desktop.copy_elsewhere("eski pano"); break;
        case Before::picture:
            desktop.copy_elsewhere("picture");
            // Must follow the copy, which resets the flag.
            desktop.unreadable = true;
            break;
        case Before::earlier_paste:
            // F8 from an empty clipboard, then the physician copies that note back out of the HBYS.
            paster.paste("önceki hasta", [](auto) {});
            // The paste has already moved the clock to 40 ms, so this read falls at 130 and the
            // clipboard is emptied at 830. The 5 s let that finish before the same text is copied
            // back from outside; the paster can then know it only by its content.
            clock.after(90ms, [&] { desktop.read_by(ClipboardReader::focused); });
            clock.advance(5s);
            desktop.copy_elsewhere("önceki hasta");
            break;
        case Before::copied_note: ASSERT_EQ(paster.copy("kopyalanan not"), std::nullopt); break;
        }
        // Preparing a case can move the clock, to 5040 ms for the earlier paste, and log steps.
        // Resetting here makes every case start at 0 with an empty log.
        desktop.origin = clock.now;
        desktop.steps.clear();
        desktop.received.clear();
        std::vector<Answer> got;
        // Queued before the paste so that the delays count from its start. The paste's own sleep
        // moves the clock without running queued work, so these run in the advance below, and all
        // of them are due after the 40 ms.
        for (const auto& [when, reader] : c.reads)
            clock.after(when, [&desktop, reader] { desktop.read_by(reader); });
        if (c.physician_copies)
            clock.after(c.physician_copies->first, [&] { desktop.copy_elsewhere(c.physician_copies->second); });
        if (c.exit_at) clock.after(*c.exit_at, [&] { paster.finish(); });
        paster.paste(note, [&](std::optional<std::string> error) { got.push_back({clock.now - desktop.origin, error}); });
        // Runs well past the latest expected step at 4040 ms, so a stray extra restore or second
        // answer would show up.
        clock.advance(10s);
        desktop.unreadable = false;
        EXPECT_EQ(got, c.answers);
        EXPECT_EQ(desktop.steps, c.steps);
        EXPECT_EQ(desktop.content, c.left);
        // A target must get the note at each read, never the text from before or an emptied
        // clipboard.
        for (const auto& received : desktop.received) EXPECT_EQ(received, note);
    }
}

// The second call is made at 100 ms but offers its text only at 1500, when the first has been
// read; otherwise the slow target would paste the second text twice. Its keys follow at 1540, its
// read at 1600 and the restore at 2300. No restore happens in between, and what comes back is the
// text from before both calls.
TEST_F(PasteFixture, ASecondCallWhileTheFirstWaitsForItsReadStartsAfterIt) {
    desktop.copy_elsewhere("hekimin metni");
    paste("first");
    at(100ms, [this] { paste("second"); });  // F8 again before the slow HBYS has read
    read_at(1500ms);
    read_at(1600ms);
    clock.advance(10s);
    EXPECT_THAT(desktop.received, ElementsAre("first", "second"));
    EXPECT_THAT(answers, ElementsAre(Answer{1500ms, {}}, Answer{1600ms, {}}));
    EXPECT_THAT(desktop.steps, ElementsAre(Step{0ms, "offer first"}, Step{40ms, ctrl_v}, Step{1500ms, "offer second"},
                                   Step{1540ms, ctrl_v}, Step{2300ms, "set hekimin metni"}));
}

// The first restore would be due at 790. The second call at 300 takes over the clipboard and the
// duty to restore: its read at 390 moves the restore to 1090. It must bring back the physician's
// text and not "first", which was on the clipboard when the second call began.
TEST_F(PasteFixture, ASecondCallDuringThePendingRestorePastesItsOwnTextAndTheOriginalComesBackOnce) {
    desktop.copy_elsewhere("hekimin metni");
    paste("first");
    read_at(90ms);
    at(300ms, [this] { paste("second"); });
    read_at(390ms);
    clock.advance(10s);
    EXPECT_THAT(desktop.received, ElementsAre("first", "second"));
    EXPECT_THAT(desktop.steps, ElementsAre(Step{0ms, "offer first"}, Step{40ms, ctrl_v}, Step{300ms, "offer second"},
                                   Step{340ms, ctrl_v}, Step{1090ms, "set hekimin metni"}));
}

// The copy at 200 ms is newer than the text saved by the first call, so the second call has to
// save it afresh. Bringing back "old" would lose what the physician copied last.
TEST_F(PasteFixture, ACopyBetweenTwoPastesBecomesTheTextThatComesBack) {
    desktop.copy_elsewhere("old");
    paste("first");
    read_at(90ms);
    at(200ms, [this] { desktop.copy_elsewhere("copied in between"); });
    at(300ms, [this] { paste("second"); });
    read_at(390ms);
    clock.advance(10s);
    EXPECT_EQ(desktop.content, "copied in between");
}

TEST_F(PasteFixture, WorkThatComesDueWhileTheClipboardIsReadDoesNotMixTheCallsUp) {
    // The first restore falls due while the second call reads the clipboard, and the second's
    // while a third call reads it.
    desktop.copy_elsewhere("old");
    paste("first");
    // The clock is at 40 ms, so the read falls at 50 and the restore is due at 750. The advance
    // stops at 740, and the second call's read of the clipboard then runs on to 840, past that
    // restore.
    read_at(clock.now + 10ms);
    clock.advance(700ms);
    desktop.during_next_read = [&] { clock.advance(100ms); };
    paste("second");
    read_at(clock.now + 10ms);
    clock.advance(700ms);
    // The same again: the second text is read at 890, its restore is due at 1590, and the clock
    // stands at 1580 when the third call's read moves it on by 200 ms.
    desktop.during_next_read = [&] { clock.advance(200ms); };
    paste("third");
    read_at(clock.now + 10ms);
    clock.advance(10s);
    EXPECT_THAT(desktop.received, ElementsAre("first", "second", "third"));
    EXPECT_EQ(desktop.content, "old");
}

// The first restore is due at 790 and the second call fails at 340. The failed call must not
// cancel that restore or replace the saved text.
TEST_F(PasteFixture, AFailedSecondCallLeavesTheFirstCallsRestoreInPlace) {
    desktop.copy_elsewhere("old");
    paste("first");
    read_at(90ms);
    clock.advance(300ms);
    desktop.set_failure = ClipboardError::busy;
    paste("second");
    // Cleared so that the pending restore can write; with the failure still set it would be
    // refused as well.
    desktop.set_failure.reset();
    clock.advance(10s);
    EXPECT_EQ(desktop.content, "old");
    EXPECT_EQ(answers.back().error, clipboard_error_text(ClipboardError::busy));
}

TEST_F(PasteFixture, RefusalsRejectBeforeTheClipboardIsTouched) {
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[this] { desktop.set_failure = ClipboardError::busy; },
            "The native clipboard is not accessible due to being held by another party."},
        {[this] { desktop.set_failure = ClipboardError::place_failed; },
            "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard"},
        {[this] { desktop.keys_refused = "HBYS penceresi yönetici olarak çalışıyor"; },
            "HBYS penceresi yönetici olarak çalışıyor"},
    };
    for (const auto& [arrange, text] : cases) {
        // All cases share one desktop, so the previous refusal is cleared first; otherwise the
        // busy error would hide the one under test.
        desktop.set_failure.reset();
        desktop.keys_refused.reset();
        desktop.copy_elsewhere("abc");
        answers.clear();
        arrange();
        paste("not");
        clock.advance(10s);
        // Subtracting the advance gives the moment of the call itself: the refusal comes at once,
        // before the 40 ms wait for the keys.
        EXPECT_THAT(answers, ElementsAre(Answer{clock.now - 10s, text}));
        // Even refused keys leave no offer behind, so the keyboard has to be asked before the
        // clipboard is written. Copies made elsewhere are not logged and do not disturb this
        // check.
        EXPECT_TRUE(desktop.steps.empty());
        EXPECT_EQ(desktop.content, "abc");
    }
}

// A copied note stays on the clipboard until exit, with no read or timer involved. At exit it is
// removed only if it is still there.
TEST(HbysPaste, CopiedNoteIsMarkedAndEmptiedAtExitUnlessSomethingElseWasCopied) {
    for (bool copied_after : {false, true}) {
        FakeScheduler clock;
        FakeDesktop desktop{clock};
        HbysPaster paster{desktop, desktop, clock};
        ASSERT_EQ(paster.copy("Tanı: pnömoni"), std::nullopt);
        if (copied_after) desktop.copy_elsewhere("başka");
        paster.finish();
        EXPECT_EQ(desktop.content, copied_after ? std::optional<std::string>("başka") : std::nullopt);
        EXPECT_EQ(desktop.steps.front().what, "set secret Tanı: pnömoni");
    }
}

// Both commands go through the same check: text has to be present and a string. A wrong argument
// rejects with a message naming the command.
TEST_F(PasteFixture, TheCommandsCheckTheirArgumentAndAnswerOnce) {
    struct Case {
        const char* command;
        Json args;
        std::optional<std::string> rejection;
    };
    const Case cases[] = {
        {"hbys_yapistir", {{"text", "x"}}, std::nullopt},
        {"hbys_yapistir", Json::object(), "invalid args `text` for command `hbys_yapistir`: expected a string"},
        {"hbys_yapistir", {{"text", 5}}, "invalid args `text` for command `hbys_yapistir`: expected a string"},
        {"panoya_kopyala", {{"text", "x"}}, std::nullopt},
        {"panoya_kopyala", Json::array(), "invalid args `text` for command `panoya_kopyala`: expected a string"},
    };
    for (const auto& c : cases) {
        std::vector<Json> resolved;
        std::vector<std::string> rejected;
        const CommandHandler handler =
            std::string(c.command) == "hbys_yapistir" ? paster.command() : paster.copy_command();
        handler(c.args, CommandReply{[&](Json v) { resolved.push_back(v); },
                                     [&](std::string e) { rejected.push_back(e); }});
        // The handler has returned, so a valid paste has made its offer and waits for this read to
        // resolve. The copy command needs no read. The 10 s that follow would bring out a second
        // answer, such as a late timeout.
        desktop.read_by(ClipboardReader::focused);
        clock.advance(10s);
        if (c.rejection) {
            EXPECT_THAT(rejected, ElementsAre(*c.rejection)) << c.args;
            EXPECT_TRUE(resolved.empty());
        } else {
            // Exactly one answer, with null as its value: success carries no data.
            EXPECT_THAT(resolved, ElementsAre(Json(nullptr))) << c.command;
            EXPECT_TRUE(rejected.empty());
        }
    }
}

TEST(ClipboardOpen, RetriesSixTimesFiveMillisecondsApart) {
    // The try that succeeds: the first, the last allowed, or none, since the counter is already 1
    // at its first comparison and so never equals 0.
    for (int succeed_at : {1, 6, 0}) {
        FakeScheduler clock;
        int attempts = 0;
        const bool opened = open_with_retries([&] { return ++attempts == succeed_at; }, clock);
        EXPECT_EQ(opened, succeed_at != 0);
        EXPECT_EQ(attempts, succeed_at == 0 ? 6 : succeed_at);
        // Each failed try is followed by a 5 ms sleep, the last one included: success at the first
        // try costs 0 ms, at the sixth 25 ms, and giving up 30 ms.
        EXPECT_EQ(clock.now, Millis{5 * (succeed_at == 0 ? 6 : succeed_at - 1)});
    }
}

}  // namespace
}  // namespace kalemo
