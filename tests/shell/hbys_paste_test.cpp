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

// Runs the paster against a fake desktop that is clipboard, key injector and focus at once, on a
// clock that moves only when told to. A paste offers the text, sends Ctrl+V after 40 ms, answers
// when the target reads and then brings the earlier clipboard text back. The desktop logs what the
// paster does to it as timed steps, and sorts reads by who made them and whether they were let
// through. Tests queue reads, copies and an exit on the same clock, advance it well past the last
// deadline and compare the whole log.
struct Step {
    Millis at;
    std::string what;
    bool operator==(const Step&) const = default;
};

// Lets a failed comparison print the moment and the action instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Step& step) {
    return out << step.at.count() << "ms " << step.what;
}

// The programs of the desktop: the HBYS, which has the focus, a clipboard manager reading along,
// and a pop-up that may take the focus.
const Program hbys{Program::By::process, 101};
const Program manager{Program::By::process, 202};
const Program popup{Program::By::process, 303};

// The clipboard, the focused program that reads it, and the physician's own copies.
class FakeDesktop final : public Clipboard, public KeyInjector {
public:
    // Keeps a reference to the clock, so the clock must be declared before the desktop and outlive
    // it.
    explicit FakeDesktop(const FakeScheduler& clock) : clock_(clock) {}

    std::optional<ClipboardText> read_text() override {
        // A read that waits for another program lets the event loop run what is due meanwhile.
        if (auto during = std::exchange(during_next_read, nullptr)) during();
        // Decided after the hook has run, so the read returns whatever the hook left on the
        // clipboard. A picture and an empty clipboard look alike to the caller: both give no text.
        if (unreadable || !content) return std::nullopt;
        return ClipboardText{*content, sensitivity};
    }
    std::optional<ClipboardError> set_text(const std::string& text, Sensitivity marks) override {
        // A failure returns before anything is placed or logged, so a refused call leaves both the
        // content and the steps as they were.
        if (set_failure) return set_failure;
        // Plain text has no gate and no read handler: whoever asks gets it, and the paster does
        // not hear of the read.
        place(text, marks, nullptr, nullptr);
        log(std::string(marks == Sensitivity::secret ? "set secret " : "set ") + text);
        return std::nullopt;
    }
    std::optional<ClipboardError> offer_text(const std::string& text, ReadGate admit, ReadHandler on_read) override {
        if (set_failure) return set_failure;
        // Offered text is placed as secret, with a gate that decides per reader and a handler that
        // reports a read.
        place(text, Sensitivity::secret, std::move(admit), std::move(on_read));
        log("offer " + text);
        return std::nullopt;
    }
    void withdraw() override {
        // Does nothing once another program has taken the clipboard, and logs no step then. This
        // is what keeps a physician's copy from being emptied.
        if (!ours_) return;
        place(std::nullopt, Sensitivity::normal, nullptr, nullptr);
        log("withdraw");
    }
    // Logs the strokes of one call as a single step, so a test also sees that the four key events
    // were sent together and in order.
    void send(std::span<const KeyStroke> strokes) override {
        std::string keys = "keys";
        for (const auto& s : strokes)
            keys += std::string(" ") + (s.key == InjectedKey::control ? "Ctrl" : "V") + (s.up ? "-up" : "-down");
        log(keys);
    }
    void type_text(std::u32string_view) override { log("typed"); }
    void end_typing() override {}
    std::optional<Program> focused_program() override { return focused; }
    std::optional<std::string> refusal() override { return keys_refused; }

    // A program asks for the clipboard's text now; what it gets is recorded by who it is.
    void read_by(std::optional<Program> reader) {
        // A refused reader gets nothing and the read handler is not run, so a clipboard manager
        // cannot make a transfer look read.
        if (admit_ && !admit_(reader)) {
            refused.push_back(reader == hbys ? "hbys" : "other");
            return;
        }
        // The HBYS leaves a trace even when it finds the clipboard empty, which would show up as
        // an unexpected entry. Other programs are recorded only when they really got text.
        if (reader == hbys) received.push_back(content.value_or("<nothing>"));
        else if (content) others_received.push_back(*content);
        // Runs after the text has been recorded, because the paster may react by starting a
        // waiting call, which replaces the content.
        if (on_read_) on_read_();
    }
    // Something else takes the clipboard: the physician's copy in another program.
    void copy_elsewhere(std::optional<std::string> text, Sensitivity marks = Sensitivity::normal) {
        // Logs no step, so `steps` holds the paster's doings alone. The paster's gate and handler
        // go with the old text, so it is not told of later reads.
        place(std::move(text), marks, nullptr, nullptr);
        // Must follow `place`, which marks the content as the paster's own.
        ours_ = false;
    }

    std::optional<std::string> content;
    Sensitivity sensitivity = Sensitivity::normal;
    bool unreadable = false;
    std::optional<ClipboardError> set_failure;
    std::optional<std::string> keys_refused;
    std::optional<Program> focused = hbys;
    std::function<void()> during_next_read;
    std::vector<Step> steps;
    std::vector<std::string> received;         // what the HBYS got at each read
    std::vector<std::string> others_received;  // what any other program got
    std::vector<std::string> refused;          // reads that got nothing
    Millis origin{0};                          // steps are logged from here

private:
    // Replaces text, marks, gate and handler together, so a handler of earlier text cannot fire
    // for the new one. It also clears `unreadable`, which is why a test sets that flag after
    // copying.
    void place(std::optional<std::string> text, Sensitivity marks, ReadGate admit, ReadHandler on_read) {
        content = std::move(text);
        sensitivity = marks;
        unreadable = false;
        admit_ = std::move(admit);
        on_read_ = std::move(on_read);
        ours_ = true;
    }
    void log(std::string what) { steps.push_back({clock_.now - origin, std::move(what)}); }

    const FakeScheduler& clock_;
    ReadGate admit_;
    ReadHandler on_read_;
    bool ours_ = false;
};

// An empty `error` means the call resolved.
struct Answer {
    Millis at;
    std::optional<std::string> error;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    return out << answer.at.count() << "ms " << answer.error.value_or("resolved");
}

const std::string ctrl_v_keys = "keys Ctrl-down V-down V-up Ctrl-up";

// Reduces an outcome to its message, so expected answers can be written as text. Whether the
// delivery was confirmed is lost here and has to be checked separately.
std::optional<std::string> error_of(const HbysPaster::Outcome& outcome) {
    if (outcome.error) return outcome.error->detail;
    return std::nullopt;
}

// The clock comes first and the paster last, since each is built from those above it. The desktop
// is passed twice, as the clipboard and as the key injector.
struct PasteFixture : ::testing::Test {
    FakeScheduler clock;
    FakeDesktop desktop{clock};
    HbysPaster paster{desktop, desktop, clock};
    std::vector<Answer> answers;
    const std::string ctrl_v = ctrl_v_keys;

    void paste(const std::string& text) {
        paster.paste(text, [this](const HbysPaster::Outcome& outcome) { answers.push_back({clock.now, error_of(outcome)}); });
    }
    // Work on the desktop at a moment of the clock (which a paste's 40 ms have already moved).
    void at(Millis when, std::function<void()> work) { clock.after(when - clock.now, std::move(work)); }
    // `when` is a point on the clock, not a delay. A test that has already advanced the clock adds
    // `clock.now` itself.
    void read_at(Millis when, std::optional<Program> reader = hbys) {
        at(when, [this, reader] { desktop.read_by(reader); });
    }
};

TEST(HbysPaste, WhatTheClipboardHoldsAroundATransfer) {
    enum class Before { nothing, text, picture, earlier_paste, copied_note, secret };
    struct Case {
        const char* name;
        Before before;
        // Times count from the start of the paste. An empty program is a reader the desktop cannot
        // name.
        std::vector<std::pair<Millis, std::optional<Program>>> reads;
        std::optional<std::pair<Millis, std::string>> physician_copies;
        std::optional<Millis> exit_at;
        std::vector<Answer> answers;
        std::vector<Step> steps;
        // What the clipboard holds at the end; empty means no text at all.
        std::optional<std::string> left;
    };
    const std::optional<Program> focused = hbys;
    const std::string& ctrl_v = ctrl_v_keys;
    const std::string paste_not_read_text = paste_not_read().detail;
    const std::string note = "Anamnez\n\nBulgular";
    // Keys go out at 40 ms and each read sets the restore 700 ms later, so a read at 90 ms
    // restores at 790. Further reads push it back, but not beyond 2 s after the first: with reads
    // from 100 to 2000 ms the last would give 2700, and the limit makes it 2100. With no admitted
    // read the call fails 4 s after the keys, at 4040 ms. Without earlier text the paster
    // withdraws its own instead of setting something back.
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
        {"only a clipboard manager asks: it gets nothing, and it is not a transfer", Before::nothing,
            {{50ms, manager}}, {}, {}, {{4040ms, paste_not_read_text}},
            {{0ms, "offer " + note}, {40ms, ctrl_v}, {4040ms, "withdraw"}}, std::nullopt},
        {"a manager asking first takes nothing from the HBYS's later read", Before::text,
            {{45ms, manager}, {1500ms, focused}}, {}, {}, {{1500ms, {}}},
            {{0ms, "offer " + note}, {40ms, ctrl_v}, {2200ms, "set eski pano"}}, "eski pano"},
        {"a reader the desktop cannot name gets nothing", Before::text, {{90ms, std::nullopt}}, {}, {},
            {{4040ms, paste_not_read_text}}, {{0ms, "offer " + note}, {40ms, ctrl_v}, {4040ms, "set eski pano"}},
            "eski pano"},
        {"the HBYS asking before the keys is refused and starts no restore", Before::text,
            {{10ms, focused}, {1500ms, focused}}, {}, {}, {{1500ms, {}}},
            {{0ms, "offer " + note}, {40ms, ctrl_v}, {2200ms, "set eski pano"}}, "eski pano"},
        {"a password manager's secret comes back still marked secret", Before::secret, {{90ms, focused}}, {}, {},
            {{90ms, {}}}, {{0ms, "offer " + note}, {40ms, ctrl_v}, {790ms, "set secret parola"}}, "parola"},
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
            desktop.unreadable = true;
            break;
        case Before::earlier_paste:
            // F8 from an empty clipboard, then the physician copies that note back out of the HBYS.
            paster.paste("önceki hasta", [](auto) {});
            clock.after(90ms, [&] { desktop.read_by(hbys); });
            // Lets the earlier transfer finish, its withdrawal included, before the note is copied
            // back. Otherwise that pending work would run into the transfer under test.
            clock.advance(5s);
            desktop.copy_elsewhere("önceki hasta");
            break;
        // Goes through the paster itself, so the paster knows this text as its own copy. Unlike an
        // earlier paste, it does come back after a transfer, and it is emptied again at exit.
        case Before::copied_note: ASSERT_EQ(paster.copy("kopyalanan not"), std::nullopt); break;
        case Before::secret: desktop.copy_elsewhere("parola", Sensitivity::secret); break;
        }
        // The preparation may have moved the clock by 5 s and logged steps of its own. Times are
        // measured from here and the logs start empty, so only the transfer under test is
        // compared.
        desktop.origin = clock.now;
        desktop.steps.clear();
        desktop.received.clear();
        std::vector<Answer> got;
        // Queued before the paste is started, so the delays count from the same moment as
        // `origin`.
        for (const auto& [when, reader] : c.reads)
            clock.after(when, [&desktop, reader] { desktop.read_by(reader); });
        if (c.physician_copies)
            clock.after(c.physician_copies->first, [&] { desktop.copy_elsewhere(c.physician_copies->second); });
        if (c.exit_at) clock.after(*c.exit_at, [&] { paster.finish(); });
        // Collects answers in a list, so a second answer to the same call would fail the
        // comparison as surely as a missing one.
        paster.paste(note, [&](const HbysPaster::Outcome& outcome) {
            got.push_back({clock.now - desktop.origin, error_of(outcome)});
        });
        // Longer than the latest deadline in the table, 4040 ms, so nothing is still pending when
        // the results are compared.
        clock.advance(10s);
        desktop.unreadable = false;
        EXPECT_EQ(got, c.answers);
        EXPECT_EQ(desktop.steps, c.steps);
        EXPECT_EQ(desktop.content, c.left);
        // Holds for each read that was let through, so the HBYS may read several times but must
        // not be handed the old text in place of the note.
        for (const auto& received : desktop.received) EXPECT_EQ(received, note);
        // Refused reads are not in this list, so a manager that asked and got nothing passes.
        EXPECT_THAT(desktop.others_received, ::testing::Each(::testing::Ne(note))) << "the note went to another program";
    }
}

TEST_F(PasteFixture, ASecondCallWhileTheFirstWaitsForItsReadStartsAfterIt) {
    desktop.copy_elsewhere("hekimin metni");
    paste("first");
    at(100ms, [this] { paste("second"); });  // F8 again before the slow HBYS has read
    read_at(1500ms);
    read_at(1600ms);
    clock.advance(10s);
    // The second text was requested at 100 ms, yet the read at 1500 ms still gets the first.
    // Replacing the offer early would have pasted the wrong note.
    EXPECT_THAT(desktop.received, ElementsAre("first", "second"));
    EXPECT_THAT(answers, ElementsAre(Answer{1500ms, {}}, Answer{1600ms, {}}));
    // The first read lets the second call start at once: offer at 1500 ms, keys at 1540, read at
    // 1600 and restore at 2300. The physician's text is carried across both calls, with no restore
    // in between.
    EXPECT_THAT(desktop.steps, ElementsAre(Step{0ms, "offer first"}, Step{40ms, ctrl_v}, Step{1500ms, "offer second"},
                                   Step{1540ms, ctrl_v}, Step{2300ms, "set hekimin metni"}));
}

TEST_F(PasteFixture, ASecondCallDuringThePendingRestorePastesItsOwnTextAndTheOriginalComesBackOnce) {
    desktop.copy_elsewhere("hekimin metni");
    paste("first");
    read_at(90ms);
    at(300ms, [this] { paste("second"); });
    read_at(390ms);
    clock.advance(10s);
    EXPECT_THAT(desktop.received, ElementsAre("first", "second"));
    // The first restore was due at 790 ms but is dropped when the second call starts at 300. The
    // new one falls due 700 ms after the read at 390, and brings back the physician's text rather
    // than "first", which was on the clipboard at that moment.
    EXPECT_THAT(desktop.steps, ElementsAre(Step{0ms, "offer first"}, Step{40ms, ctrl_v}, Step{300ms, "offer second"},
                                   Step{340ms, ctrl_v}, Step{1090ms, "set hekimin metni"}));
}

TEST_F(PasteFixture, ACopyBetweenTwoPastesBecomesTheTextThatComesBack) {
    desktop.copy_elsewhere("old");
    paste("first");
    read_at(90ms);
    // Lands while the first restore is pending, so the text remembered by the first call is out of
    // date when the second one starts.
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
    // This read at 50 ms makes the first restore due at 750, just beyond the 700 ms the clock
    // reaches next.
    read_at(clock.now + 50ms);
    clock.advance(700ms);
    // The hook moves the clock from 700 to 800 ms inside the second call's read, across the
    // restore due at 750. A call that trusted what it knew before the read would then work with a
    // restore that has already run.
    desktop.during_next_read = [&] { clock.advance(100ms); };
    paste("second");
    read_at(clock.now + 50ms);
    clock.advance(700ms);
    // The same again for the third call, with a longer wait so that the second call's restore
    // falls inside its read.
    desktop.during_next_read = [&] { clock.advance(200ms); };
    paste("third");
    read_at(clock.now + 50ms);
    clock.advance(10s);
    EXPECT_THAT(desktop.received, ElementsAre("first", "second", "third"));
    // Neither of the pasted notes may be mistaken for the physician's text, although each was on
    // the clipboard when a later call began.
    EXPECT_EQ(desktop.content, "old");
}

TEST_F(PasteFixture, AFailedSecondCallLeavesTheFirstCallsRestoreInPlace) {
    desktop.copy_elsewhere("old");
    paste("first");
    read_at(90ms);
    // Stops between the read at 90 ms and the restore due at 790, while the clipboard still holds
    // "first".
    clock.advance(300ms);
    desktop.set_failure = ClipboardError::busy;
    paste("second");
    // Cleared before the clock moves on, because the first call's restore also goes through
    // `set_text` and would fail as well.
    desktop.set_failure.reset();
    clock.advance(10s);
    EXPECT_EQ(desktop.content, "old");
    EXPECT_EQ(answers.back().error, clipboard_error_text(ClipboardError::busy));
}

TEST_F(PasteFixture, RefusalsRejectBeforeTheClipboardIsTouched) {
    // Each entry pairs a way to make the desktop refuse with the message the caller must receive.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[this] { desktop.set_failure = ClipboardError::busy; },
            "The native clipboard is not accessible due to being held by another party."},
        {[this] { desktop.set_failure = ClipboardError::place_failed; },
            "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard"},
        {[this] { desktop.keys_refused = "HBYS penceresi yönetici olarak çalışıyor"; },
            "HBYS penceresi yönetici olarak çalışıyor"},
    };
    for (const auto& [arrange, text] : cases) {
        // The cases share one desktop, so the refusal set by the previous one is removed first.
        // The steps are not cleared, since no case may add any.
        desktop.set_failure.reset();
        desktop.keys_refused.reset();
        desktop.copy_elsewhere("abc");
        answers.clear();
        arrange();
        paste("not");
        clock.advance(10s);
        // The clock has moved exactly 10 s since the call, so this expects the rejection at the
        // moment of the call, without a wait.
        EXPECT_THAT(answers, ElementsAre(Answer{clock.now - 10s, text}));
        EXPECT_TRUE(desktop.steps.empty());
        EXPECT_EQ(desktop.content, "abc");
    }
}

TEST(HbysPaste, CopiedNoteIsMarkedAndEmptiedAtExitUnlessSomethingElseWasCopied) {
    for (bool copied_after : {false, true}) {
        FakeScheduler clock;
        FakeDesktop desktop{clock};
        HbysPaster paster{desktop, desktop, clock};
        ASSERT_EQ(paster.copy("Tanı: pnömoni"), std::nullopt);
        if (copied_after) desktop.copy_elsewhere("başka");
        // Empties the clipboard only while the paster's note is still there; text copied
        // afterwards belongs to the physician and stays.
        paster.finish();
        EXPECT_EQ(desktop.content, copied_after ? std::optional<std::string>("başka") : std::nullopt);
        // The copy is offered through the gate like a paste, not set as plain text that any
        // program could read.
        EXPECT_EQ(desktop.steps.front().what, "offer Tanı: pnömoni");
    }
}

TEST_F(PasteFixture, TheCommandsAnswerOnce) {
    // Their `text` is checked by the access table before they are reached.
    struct Case {
        const char* command;
        Json resolved;
    };
    const Case cases[] = {
        {"hbys_yapistir", {{"teslim", "dogrulanamadi"}}},
        {"panoya_kopyala", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<Json> resolved;
        std::vector<std::string> rejected;
        const CommandHandler handler =
            std::string(c.command) == "hbys_yapistir" ? paster.command() : paster.copy_command();
        handler({{"text", "x"}}, CommandReply{[&](Json v) { resolved.push_back(v); },
                                              [&](std::string e) { rejected.push_back(e); }});
        // Reaches the moment the keys are sent. An earlier read would be refused and the paste
        // would not count as read.
        clock.advance(40ms);
        desktop.read_by(hbys);
        clock.advance(10s);
        // Exactly one answer each, even after the later deadlines have passed. The paste resolves
        // as unconfirmed because this paster was given no field reader, while the copy resolves
        // with null.
        EXPECT_THAT(resolved, ElementsAre(c.resolved)) << c.command;
        EXPECT_TRUE(rejected.empty());
    }
}

TEST(HbysPaste, NothingIsPastedWhereTheFocusIsNotTheTargetOfF8) {
    struct Case {
        const char* name;
        std::optional<Program> at_press;
        std::optional<Program> at_keys;
        std::string error;
        std::vector<Step> steps;
    };
    // Without a focus at the press nothing is touched. In the second case the text is already
    // offered when the focus changes at 20 ms, so at 40 ms the keys are withheld and the old text
    // is put back at once, without waiting for a read.
    const Case cases[] = {
        {"no window has the focus at F8", std::nullopt, std::nullopt, paste_no_focus().detail, {}},
        {"a pop-up takes the focus before the keys", hbys, popup, paste_focus_moved().detail,
            {{0ms, "offer not"}, {40ms, "set eski pano"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScheduler clock;
        FakeDesktop desktop{clock};
        HbysPaster paster{desktop, desktop, clock};
        desktop.copy_elsewhere("eski pano");
        desktop.focused = c.at_press;
        // The paste reads the clipboard after noting its target, so a focus change queued from
        // inside that read comes after the press and before the keys.
        desktop.during_next_read = [&] { clock.after(20ms, [&] { desktop.focused = c.at_keys; }); };
        std::vector<std::optional<std::string>> errors;
        paster.paste("not", [&](const HbysPaster::Outcome& outcome) { errors.push_back(error_of(outcome)); });
        clock.advance(10s);
        EXPECT_THAT(errors, ElementsAre(c.error));
        EXPECT_EQ(desktop.steps, c.steps);
        EXPECT_EQ(desktop.content, "eski pano");
    }
}

TEST(HbysPaste, KopyalaIsGivenOnlyToTheProgramThatHasTheFocusWhenItReads) {
    FakeScheduler clock;
    FakeDesktop desktop{clock};
    HbysPaster paster{desktop, desktop, clock};
    ASSERT_EQ(paster.copy("Tanı: pnömoni"), std::nullopt);
    desktop.read_by(manager);
    desktop.read_by(hbys);
    desktop.focused = popup;
    // The same program that was served a moment ago is now refused, so the gate asks for the focus
    // at each read and does not remember it from the copy.
    desktop.read_by(hbys);
    EXPECT_THAT(desktop.received, ElementsAre("Tanı: pnömoni"));
    EXPECT_THAT(desktop.refused, ElementsAre("other", "hbys"));
    EXPECT_TRUE(desktop.others_received.empty());
}

// The target's focused field as its accessibility shows it, changing when the target reads.
class FakeFields final : public FieldReader {
public:
    // The first look returns `before`. Later looks return `shown` if the tree is settling, and
    // `after` takes over once `read` is set, whatever the number of looks.
    std::optional<FocusedField> focused_field(const Program& program) override {
        EXPECT_EQ(program, hbys);
        ++looks;
        if (read) return after;
        return looks > 1 && settling ? shown : before;
    }
    std::optional<FocusedField> before;
    std::optional<FocusedField> after;
    // A tree still settling at F8 (woken by that look): it showed `before` then, and `shown` from
    // the next look on until the paste lands.
    bool settling = false;
    std::optional<FocusedField> shown;
    // Set by the test some time after the clipboard read, as a program needs a moment to put the
    // text into its field.
    bool read = false;
    int looks = 0;
};

TEST(HbysPaste, TheReceiptAnswersWithWhatTheFieldShows) {
    const std::string note = "Tanı: pnömoni\nPlan: antibiyotik";
    struct Case {
        const char* name;
        std::optional<FocusedField> before;
        std::optional<FocusedField> after;
        std::optional<std::string> error;
        bool confirmed;
        bool settling = false;
        std::optional<FocusedField> shown{};
    };
    // "Tanı: pnö" holds 8 of the 28 letters, so it is reported as partial, while a line break
    // turned into a space costs nothing. Missing accessibility is no error but no confirmation
    // either. In the settling cases the state to compare with is the later look, `shown`, because
    // the first one showed nothing or the page around the field.
    const Case cases[] = {
        {"the field holds the note", FocusedField{true, "Şikayet: öksürük "},
            FocusedField{true, "Şikayet: öksürük Tanı: pnömoni Plan: antibiyotik"}, std::nullopt, true},
        {"a field with a length limit kept the beginning", FocusedField{true, ""}, FocusedField{true, "Tanı: pnö"},
            paste_partial(8, 28).detail, false},
        {"the focus is on a button", FocusedField{false, ""}, FocusedField{false, ""}, paste_not_delivered().detail,
            false},
        {"the field did not change", FocusedField{true, "eski"}, FocusedField{true, "eski"},
            paste_not_delivered().detail, false},
        {"the program shows no accessibility", std::nullopt, std::nullopt, std::nullopt, false},
        {"a tree woken at F8 shows the field before the paste lands in it", std::nullopt,
            FocusedField{true, "Tanı: pnömoni Plan: antibiyotik"}, std::nullopt, true, true, FocusedField{true, ""}},
        {"a tree still settling at F8 shows the page before the field", FocusedField{false, "HBYS formu"},
            FocusedField{true, "Tanı: pnömoni Plan: antibiyotik"}, std::nullopt, true, true, FocusedField{true, ""}},
        {"a tree woken at F8 shows a button", std::nullopt, FocusedField{false, ""}, paste_not_delivered().detail,
            false, true, FocusedField{false, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScheduler clock;
        FakeDesktop desktop{clock};
        FakeFields fields;
        fields.before = c.before;
        fields.after = c.after;
        fields.settling = c.settling;
        fields.shown = c.shown;
        HbysPaster paster{desktop, desktop, clock, &fields};
        std::vector<HbysPaster::Outcome> outcomes;
        paster.paste(note, [&](HbysPaster::Outcome outcome) { outcomes.push_back(std::move(outcome)); });
        // The clipboard is read at 100 ms but the field changes only at 130. A receipt judged at
        // the moment of the read would still see the old field and report the note as not
        // delivered.
        clock.after(100ms, [&] {
            desktop.read_by(hbys);
            clock.after(30ms, [&] { fields.read = true; });
        });
        clock.advance(10s);
        // Fatal, because the lines below index the first outcome.
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(error_of(outcomes[0]), c.error);
        EXPECT_EQ(outcomes[0].confirmed, c.confirmed);
    }
}

// Each failed attempt is followed by a 5 ms wait, the last one included. Success at the first
// attempt takes no time, success at the sixth takes 25 ms, and giving up after six takes 30 ms.
TEST(ClipboardOpen, RetriesSixTimesFiveMillisecondsApart) {
    // Attempts are counted from 1, so 0 matches none of them and stands for a clipboard that stays
    // closed.
    for (int succeed_at : {1, 6, 0}) {
        FakeScheduler clock;
        int attempts = 0;
        const bool opened = open_with_retries([&] { return ++attempts == succeed_at; }, clock);
        EXPECT_EQ(opened, succeed_at != 0);
        EXPECT_EQ(attempts, succeed_at == 0 ? 6 : succeed_at);
        // The waits use the scheduler's `sleep`, which moves the fake clock directly, so the test
        // does not have to advance it.
        EXPECT_EQ(clock.now, Millis{5 * (succeed_at == 0 ? 6 : succeed_at - 1)});
    }
}

}  // namespace
}  // namespace kalemo
