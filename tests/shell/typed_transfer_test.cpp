// The typing route of `hbys_yapistir`: the note typed in chunks into the program that had the focus
// at F8, stopped when the focus moves, judged by the delivery receipt, queued with the pastes and
// never touching the clipboard, against a fake desktop on a virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/typed_transfer.hpp"
#include "fakes.hpp"

namespace kalemo {
namespace {

using testing::FakeScheduler;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

const Program hbys{Program::By::process, 101};
const Program popup{Program::By::process, 303};

std::string utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// The keyboard, the HBYS's field as its accessibility shows it, and a clipboard that must stay untouched.
class FakeDesktop final : public KeyInjector, public FieldReader, public Clipboard {
public:
    explicit FakeDesktop(const FakeScheduler& clock) : clock_(clock) {}

    void send(std::span<const KeyStroke>) override { log("ctrl+v"); }
    void type_text(std::u32string_view text) override {
        chunks.emplace_back(text);
        log("typed " + std::to_string(text.size()));
        if (focused == hbys) typed_into_field += utf8(text);
        if (on_chunk) on_chunk(chunks.size());
    }
    void end_typing() override { log("keys given back"); }
    std::optional<Program> focused_program() override { return focused; }
    std::optional<std::string> refusal() override { return keys_refused; }

    std::optional<FocusedField> focused_field(const Program& program) override {
        if (!accessible || program != hbys) return std::nullopt;
        if (!typed_into_field.empty() && late_looks > 0) {
            --late_looks;
            return FocusedField{.editable = editable, .text = initial, .single_line = single_line};
        }
        if (!typed_into_field.empty() && busy_looks > 0) {
            --busy_looks;
            return std::nullopt;
        }
        // A field with a length limit keeps only its beginning; a slow one shows what it has taken yet.
        std::string text = initial + typed_into_field.substr(0, std::min(typed_into_field.size(), shown_limit));
        if (slow) shown_limit += 40;
        if (on_look) on_look(shown_limit);
        return FocusedField{.editable = editable, .text = text, .single_line = single_line};
    }

    std::optional<ClipboardText> read_text() override {
        log("clipboard read");
        return std::nullopt;
    }
    std::optional<ClipboardError> set_text(const std::string&, Sensitivity) override {
        log("clipboard set");
        return std::nullopt;
    }
    std::optional<ClipboardError> offer_text(const std::string&, ReadGate, ReadHandler) override {
        log("clipboard offer");
        return std::nullopt;
    }
    void withdraw() override { log("clipboard withdraw"); }

    void log(std::string what) { steps.push_back(std::to_string(clock_.now.count()) + "ms " + what); }

    std::optional<Program> focused = hbys;
    std::optional<std::string> keys_refused;
    std::function<void(std::size_t)> on_chunk;  // after each chunk, with the count so far
    std::function<void(std::size_t)> on_look;   // after each look, with how much the field shows
    bool accessible = true;
    bool editable = true;
    bool single_line = false;
    bool slow = false;
    int busy_looks = 0;  // looks after the keys that get no answer
    int late_looks = 0;  // looks after the keys that show the text from before them
    std::size_t shown_limit = std::string::npos;
    std::string initial;
    std::string typed_into_field;
    std::vector<std::u32string> chunks;
    std::vector<std::string> steps;

private:
    const FakeScheduler& clock_;
};

struct Answer {
    std::optional<std::string> code;  // nothing: resolved
    std::string detail;
    bool confirmed = false;
};

// One desktop with the paster on it; `receipts` false: a platform without accessibility.
struct Desk {
    explicit Desk(bool receipts = true) : paster(desktop, desktop, clock, receipts ? &desktop : nullptr) {}

    HbysPaster::Done record() {
        return [this](HbysPaster::Outcome outcome) {
            if (outcome.error) answers.push_back({outcome.error->code, outcome.error->detail});
            else answers.push_back({std::nullopt, {}, outcome.confirmed});
        };
    }
    std::u32string typed() const {
        std::u32string all;
        for (const auto& chunk : desktop.chunks) all += chunk;
        return all;
    }
    std::string last_step() const { return desktop.steps.back().substr(desktop.steps.back().find(' ') + 1); }

    FakeScheduler clock;
    FakeDesktop desktop{clock};
    HbysPaster paster;
    std::vector<Answer> answers;
};

// 150 characters with Turkish letters on three lines, one ended the Windows way, and a tab.
const std::string note = "Hasta üç gündür öksürük ve ateş tarifliyor; İştahı azalmış, ağrı yok.\r\n"
                         "Akciğer sesleri doğal.\tBoğaz hiperemik, ŞÜPHELİ ÇÖĞ yok.\n"
                         "Plan: 3 gün istirahat, ıhlamur.";

TEST(TypedTransfer, TypesTheNoteInChunksWithEnterForLineBreaksAndLeavesTheClipboardAlone) {
    Desk desk(false);
    desk.paster.type(note, desk.record());
    desk.clock.advance(5s);
    const std::u32string expected = U"Hasta üç gündür öksürük ve ateş tarifliyor; İştahı azalmış, ağrı yok.\n"
                                    U"Akciğer sesleri doğal. Boğaz hiperemik, ŞÜPHELİ ÇÖĞ yok.\n"
                                    U"Plan: 3 gün istirahat, ıhlamur.";
    EXPECT_EQ(desk.typed(), expected);
    ASSERT_EQ(expected.size(), 158u);
    // 40 ms after F8 as for Ctrl+V, then a chunk every 10 ms; the keys lent are given back once the
    // target has had time to take them; no call of the clipboard at all.
    EXPECT_THAT(desk.desktop.steps, ElementsAre("40ms typed 64", "50ms typed 64", "60ms typed 30", "1060ms keys given back"));
    ASSERT_EQ(desk.answers.size(), 1u);
    EXPECT_EQ(desk.answers[0].code, std::nullopt);
    EXPECT_FALSE(desk.answers[0].confirmed) << "no receipt on this desktop: sent, not confirmed";
}

TEST(TypedTransfer, StopsWhenTheFocusMovesAndSaysHowMuchWasTyped) {
    const struct {
        std::size_t moved_after;  // chunks typed before the pop-up takes the focus
        const char* code;
        const char* detail;
    } cases[] = {
        {2, "hbys-yazma-kesildi",
         "Odak başka bir pencereye geçtiği için yazma durduruldu: 158 karakterden 128 tanesi yazıldı. Alandaki yarım "
         "metni denetleyin; dikteler aktarılmadı."},
        {0, "hbys-odak-degisti", "F8'den sonra odak başka bir pencereye geçti; hiçbir şey yazılmadı."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moved_after);
        Desk desk;
        if (c.moved_after == 0) desk.clock.after(20ms, [&] { desk.desktop.focused = popup; });
        desk.desktop.on_chunk = [&](std::size_t count) {
            if (count == c.moved_after) desk.desktop.focused = popup;
        };
        desk.paster.type(note, desk.record());
        desk.clock.advance(5s);
        EXPECT_EQ(desk.desktop.chunks.size(), c.moved_after) << "no key after the focus moved";
        ASSERT_EQ(desk.answers.size(), 1u);
        EXPECT_EQ(desk.answers[0].code, c.code);
        EXPECT_EQ(desk.answers[0].detail, c.detail);
        EXPECT_EQ(desk.last_step(), "keys given back");
    }
}

TEST(TypedTransfer, TheReceiptJudgesTheFieldOnceItHoldsTheNoteOrHasStoppedChanging) {
    const struct {
        const char* what;
        std::function<void(FakeDesktop&)> field;
        std::optional<std::string> code;
        bool confirmed;
    } cases[] = {
        {"takes it all", [](FakeDesktop&) {}, std::nullopt, true},
        {"had text before", [](FakeDesktop& d) { d.initial = "Önceki not. "; }, std::nullopt, true},
        {"takes the keys slowly", [](FakeDesktop& d) { d.slow = true; d.shown_limit = 0; }, std::nullopt, true},
        {"keeps only its beginning", [](FakeDesktop& d) { d.shown_limit = 100; }, "hbys-kismen", false},
        {"is no text field", [](FakeDesktop& d) { d.editable = false; }, "hbys-ulasmadi", false},
        {"shows no accessibility", [](FakeDesktop& d) { d.accessible = false; }, std::nullopt, false},
        // Its accessibility answers nothing while it works through the keys, then shows them all.
        {"is busy with the keys", [](FakeDesktop& d) { d.busy_looks = 12; }, std::nullopt, true},
        // It shows its old text for a while before the first key, then takes them all.
        {"is late to the first key", [](FakeDesktop& d) { d.late_looks = 12; }, std::nullopt, true},
        {"never takes a key", [](FakeDesktop& d) { d.late_looks = 1000; }, "hbys-ulasmadi", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Desk desk;
        c.field(desk.desktop);
        desk.paster.type(note, desk.record());
        desk.clock.advance(20s);
        ASSERT_EQ(desk.answers.size(), 1u);
        EXPECT_EQ(desk.answers[0].code, c.code) << desk.answers[0].detail;
        EXPECT_EQ(desk.answers[0].confirmed, c.confirmed);
        EXPECT_EQ(desk.last_step(), "keys given back");
    }
}

// A long note is typed no further ahead of what the field shows than `typing_ahead`, so that the
// receipt reads a field that is nearly done when the last key goes, and is judged in seconds
// rather than at its bound of 2 s + 20 ms a character (2,000 characters: 42 s) that holds a next F8.
TEST(TypedTransfer, ALongNoteIsTypedAtTheFieldsPaceAndJudgedSoonAfterTheLastKey) {
    std::string long_note;
    while (long_note.size() < 2400) long_note += "Hasta üç gündür öksürük, ateş ve boğaz ağrısı tarifliyor.\n";
    const std::size_t characters = typed_characters(long_note, false).size();
    const struct {
        const char* what;
        std::function<void(FakeDesktop&)> field;
        std::optional<std::string> code;
        bool confirmed;
        Millis answered_by;
    } cases[] = {
        // Takes 40 characters a look: about 200 a second.
        {"takes the keys at its own pace", [](FakeDesktop& d) { d.slow = true; d.shown_limit = 0; }, std::nullopt, true, 15s},
        // The physician clears the field once the note is in, before the receipt's next look.
        {"is cleared once it held the note",
         [](FakeDesktop& d) {
             d.slow = true;
             d.shown_limit = 0;
             d.on_look = [&d](std::size_t shown) {
                 if (shown >= d.typed_into_field.size() && d.typed_into_field.size() > 2000) d.typed_into_field.clear();
             };
         },
         "hbys-ulasmadi", false, 15s},
        // A length limit: it stops taking keys, and the rest goes out unpaced.
        {"keeps only its beginning", [](FakeDesktop& d) { d.shown_limit = 500; }, "hbys-kismen", false, 10s},
        // Busy all through: no answer, so no pace; the bound still holds, on the steady clock.
        {"never answers", [](FakeDesktop& d) { d.busy_looks = 1 << 30; }, std::nullopt, false, 45s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Desk desk;
        c.field(desk.desktop);
        std::size_t most_ahead = 0;
        desk.desktop.on_chunk = [&](std::size_t) {
            const std::size_t shown = std::min(desk.desktop.typed_into_field.size(), desk.desktop.shown_limit);
            most_ahead = std::max(most_ahead, desk.typed().size() - std::min(shown, desk.typed().size()));
        };
        desk.paster.type(long_note, desk.record());
        while (desk.answers.empty() && desk.clock.now < 60s) desk.clock.advance(100ms);
        ASSERT_EQ(desk.answers.size(), 1u);
        EXPECT_EQ(desk.answers[0].code, c.code) << desk.answers[0].detail;
        EXPECT_EQ(desk.answers[0].confirmed, c.confirmed);
        EXPECT_LE(desk.clock.now, c.answered_by);
        EXPECT_EQ(desk.typed().size(), characters);
        if (c.confirmed) {
            EXPECT_LE(most_ahead, typing_ahead + typing_chunk);
        }
    }
}

TEST(TypedTransfer, ASingleLineFieldGetsSpacesForLineBreaks) {
    Desk desk;
    desk.desktop.single_line = true;
    desk.paster.type("Tansiyon 120/80\nNabız 76", desk.record());
    desk.clock.advance(5s);
    EXPECT_EQ(desk.typed(), U"Tansiyon 120/80 Nabız 76") << "Enter would submit the HBYS's form";
    ASSERT_EQ(desk.answers.size(), 1u);
    EXPECT_TRUE(desk.answers[0].confirmed);
}

TEST(TypedTransfer, RefusedOrWithoutFocusNothingIsTyped) {
    Desk desk;
    desk.desktop.keys_refused = "yönetici";
    desk.paster.type(note, desk.record());
    desk.desktop.keys_refused.reset();
    desk.desktop.focused.reset();
    desk.paster.type(note, desk.record());
    desk.clock.advance(5s);
    EXPECT_TRUE(desk.desktop.steps.empty());
    ASSERT_EQ(desk.answers.size(), 2u);
    EXPECT_EQ(desk.answers[0].detail, "yönetici");
    EXPECT_EQ(desk.answers[1].code, "hbys-odak-yok");
}

// A paste asked for while typing waits, so that no Ctrl+V falls between the typed keys; the route
// comes from the command's argument, the clipboard's when it is left out.
TEST(TypedTransfer, TheCommandChoosesTheRouteAndAPasteWaitsForTheTyping) {
    Desk desk;
    std::vector<Json> replies;
    auto reply = [&] {
        return CommandReply{[&](Json value) { replies.push_back(value); },
                            [&](CommandError error) { replies.push_back(error.code); }};
    };
    const auto command = desk.paster.command();
    command(Json{{"text", note}, {"yol", "yazma"}}, reply());
    command(Json{{"text", "İkinci"}}, reply());
    desk.clock.advance(10s);
    ASSERT_GE(desk.desktop.steps.size(), 6u);
    EXPECT_THAT(std::vector(desk.desktop.steps.begin(), desk.desktop.steps.begin() + 6),
                ElementsAre("40ms typed 64", "50ms typed 64", "60ms typed 30", "60ms keys given back",
                            "60ms clipboard read", "60ms clipboard offer"))
        << "the paste starts once the typing has been answered";
    EXPECT_THAT(replies, ElementsAre(Json{{"teslim", "dogrulandi"}}, Json("hbys-okumadi")));
}

TEST(TypedTransfer, TheExitStopsATypingUnderWayAndGivesTheKeysBack) {
    Desk desk;
    desk.clock.after(45ms, [&] { desk.paster.finish(); });
    desk.paster.type(note, desk.record());
    desk.clock.advance(5s);
    EXPECT_EQ(desk.desktop.chunks.size(), 1u);
    ASSERT_EQ(desk.answers.size(), 1u);
    EXPECT_EQ(desk.answers[0].code, "hbys-yazma-kesildi");
    EXPECT_THAT(desk.answers[0].detail, ::testing::HasSubstr("158 karakterden 64 tanesi"));
    EXPECT_EQ(desk.last_step(), "keys given back");
}

}  // namespace
}  // namespace kalemo
