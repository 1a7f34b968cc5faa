// The chosen keys: their text, the settings file that keeps them, and the choice through the
// commands, against a fake hot-key system, an in-memory settings file and a virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/chosen_keys.hpp"
#include "fake_hotkeys.hpp"
#include "fakes.hpp"

namespace kalemo {
namespace {

using testing::FakeScheduler;
using testing::RecordingSink;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Checks how key text is parsed and written, how the stored settings load and how policy and
// choice are merged, then drives the commands end to end through ProgramRun. That struct wires a
// store, a hot-key facility and a command table over fakes, so a test calls a command by name and
// reads back its JSON answer, the grabs made and the events emitted. The settings live in a shared
// `disk` object that outlasts a ProgramRun, which lets a second run read what the first one wrote.
// The fake keys must be set up before the keys are started, because starting grabs them.
TEST(KeyText, ReadsAndWritesEveryKindOfKey) {
    struct Case {
        const char* text;
        const char* canonical;  // nullptr: refused
    };
    // Case and modifier order are free on input but fixed on output: "alt+ctrl+F12" is written
    // back as "Ctrl+Alt+F12" and "Ctrl+Shift+z" as "Ctrl+Shift+Z". A function key stands alone or
    // with Shift alone, while a letter with only Shift is refused.
    const Case cases[] = {
        {"F8", "F8"}, {"f24", "F24"}, {"F1", "F1"}, {"Shift+F8", "Shift+F8"}, {"alt+ctrl+F12", "Ctrl+Alt+F12"},
        {"Ctrl+Alt+K", "Ctrl+Alt+K"}, {"Alt+7", "Alt+7"}, {"Ctrl+Shift+z", "Ctrl+Shift+Z"}, {"Num0", "Num0"},
        {"num9", "Num9"}, {"NumAdd", "NumAdd"}, {"Ctrl+NumEnter", "Ctrl+NumEnter"}, {"Pause", "Pause"},
        {"Insert", "Insert"}, {"ScrollLock", "ScrollLock"}, {"Ctrl+Home", "Ctrl+Home"}, {"Alt+PageDown", "Alt+PageDown"},
        // Keys that type or move the cursor need Ctrl or Alt.
        {"K", nullptr}, {"Shift+K", nullptr}, {"7", nullptr}, {"Home", nullptr}, {"Shift+PageUp", nullptr},
        // Not keys, or not written so.
        {"", nullptr}, {"F0", nullptr}, {"F25", nullptr}, {"F08", nullptr}, {"Ctrl+", nullptr}, {"Ctrl+Ctrl+K", nullptr},
        {"Win+F8", nullptr}, {"Num10", nullptr}, {"Ctrl+Alt+Ş", nullptr}, {"Ctrl+Alt+KK", nullptr}, {"F8+Ctrl", nullptr},
        {"Ctrl++", nullptr}, {" F8", nullptr},
    };
    for (const auto& c : cases) {
        const auto key = parse_key(c.text);
        // A refusal is an empty optional, so the case ends here, before the checks that
        // dereference the key.
        if (!c.canonical) {
            EXPECT_EQ(key, std::nullopt) << c.text;
            continue;
        }
        ASSERT_TRUE(key) << c.text;
        EXPECT_EQ(key_text(*key), c.canonical) << c.text;
        // The canonical text has to parse back to the same chord, since that text is what the
        // settings file stores and what the next start reads.
        EXPECT_EQ(parse_key(key_text(*key)), key) << c.text;
    }
    EXPECT_EQ(parse_key("F8"), default_transfer_key);
    EXPECT_EQ(parse_key("F9"), default_dictation_key);
}

// The settings file in memory; `fail` makes the next write fail.
struct MemoryFile final : SettingsFile {
    // Shares the content with the test instead of copying it, so a write is still visible after
    // the store that owns this object is gone.
    explicit MemoryFile(std::shared_ptr<SettingsFile::Read> d) : disk(std::move(d)) {}
    Read read() override { return *disk; }
    // Returns the reason on failure and nothing on success. A failed write leaves the old bytes on
    // the disk untouched.
    std::optional<std::string> replace(std::string_view bytes) override {
        if (fail) return std::string("Permission denied");
        disk->bytes = std::string(bytes);
        return std::nullopt;
    }
    std::string where() const override { return "/ev/.config/ayarlar.json"; }
    std::shared_ptr<SettingsFile::Read> disk;
    bool fail = false;
};

TEST(UserSettingsFile, AMissingFileIsTheDefaultsSilentlyAndABadOneWithOneLine) {
    struct Case {
        const char* what;
        // Holds bytes and an error text. No bytes with an empty error is a missing file, and no
        // bytes with an error is one that could not be read.
        SettingsFile::Read file;
        const char* line;  // nullptr: no line
    };
    // One bad field discards the whole file, not just that field. The last case compares parsed
    // keys rather than text: "F2" and "f2" are the same key, so neither role keeps it.
    const Case cases[] = {
        {"missing", {std::nullopt, ""}, nullptr},
        {"unreadable", {std::nullopt, "Permission denied"}, "(Permission denied)"},
        {"not JSON", {std::string("{aktarma"), ""}, "(JSON nesnesi degil)"},
        {"a bad key", {std::string(R"({"aktarma_tusu": "K"})"), ""}, "(aktarma_tusu gecersiz)"},
        {"a bad mode", {std::string(R"({"dikte_kipi": 1})"), ""}, "(dikte_kipi gecersiz)"},
        {"the same key twice", {std::string(R"({"aktarma_tusu": "F2", "dikte_tusu": "f2"})"), ""}, "(iki tus ayni)"},
    };
    for (const auto& c : cases) {
        std::ostringstream errors;
        // The store reads the file while it is being constructed, so both the settings and the
        // error line can be checked right after this.
        UserSettingsStore store(std::make_unique<MemoryFile>(std::make_shared<SettingsFile::Read>(c.file)), errors);
        EXPECT_EQ(store.current(), UserSettings{}) << c.what;
        if (!c.line) {
            EXPECT_EQ(errors.str(), "") << c.what;
            continue;
        }
        EXPECT_THAT(errors.str(), HasSubstr(c.line)) << c.what;
        EXPECT_THAT(errors.str(), ::testing::StartsWith("Kalemo ayarlari okunamadi, varsayilanlar kullaniliyor: "
                                                        "/ev/.config/ayarlar.json"));
        // Counting the line ends catches a second message, which the substring and prefix checks
        // above would let through.
        const std::string lines = errors.str();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << c.what;
    }
}

using testing::FakeHotkeys;

// Fails the calling test if an entry is refused, but still returns the policy, because the
// expectation is not fatal.
Policy policy_of(std::vector<PolicyEntry> entries) {
    std::vector<std::string> refusals;
    Policy policy = Policy::parse(entries, refusals);
    EXPECT_TRUE(refusals.empty());
    return policy;
}

// One run of the program: its store read from `disk`, its keys registered as at set-up.
struct ProgramRun {
    // Copies the policy, so callers may pass a temporary. The taken keys are filled in first
    // because `start` grabs at once, and a key added later would already have been granted.
    ProgramRun(std::shared_ptr<SettingsFile::Read> disk, const Policy& p, std::set<KeyChord> taken = {}) : policy(p) {
        hotkeys.taken = std::move(taken);
        auto memory = std::make_unique<MemoryFile>(std::move(disk));
        // The raw pointer is taken before ownership moves into the store. It stays valid as long
        // as the store does, and lets a test make writes fail halfway through a run.
        file = memory.get();
        store.emplace(std::move(memory), errors);
        keys.emplace(facility, handler, *store, policy, errors);
        keys->start(clock, sink);
        // Captures `this`, as the facility's callback does, so a ProgramRun must stay where it was
        // built and not be copied or moved.
        auto chosen = [this] { return &*keys; };
        const CommandError not_ready{"hazir-degil", "hazir degil"};
        // The program's rows for these commands (core/application.cpp).
        commands.add({{"kisayollar", {}, key_list_command(chosen, not_ready)},
                      {"kisayol_ayarla", {"rol", "tus"}, key_choice_command(chosen, not_ready)},
                      {"dikte_kipi", {"kip"}, dictation_mode_command(chosen, not_ready)}});
    }

    // The command's answer: its value, or "rejected <code>: <text>".
    Json call(const char* name, const Json& args) {
        // Both callbacks write to this local by reference, so the command has to answer before
        // `dispatch` returns. With no answer the result is a null JSON value.
        Json answer;
        commands.dispatch(name, args,
                          {[&](Json value) { answer = std::move(value); },
                           [&](CommandError e) { answer = "rejected " + e.code + ": " + e.detail; }});
        return answer;
    }
    // The page's events after a press and a hold of `held` of the key.
    std::vector<Json> use(const KeyChord& key, Millis held) {
        // Drops earlier events, so the result covers this one press only.
        sink.events.clear();
        hotkeys.down.insert(key);
        // The fake delivers the press whether or not the key is grabbed. An old key that yields no
        // events has therefore been ignored by the program, not swallowed by the fake.
        hotkeys.press(key, key.modifiers);
        clock.advance(held);
        hotkeys.down.erase(key);
        // Gives work queued on the clock time to notice that the key is up before the events are
        // collected.
        clock.advance(100ms);
        std::vector<Json> got;
        for (const auto& e : sink.events) got.push_back(Json{e.name, e.payload});
        return got;
    }

    // Members are destroyed in reverse order, so the commands, keys and store go before the
    // policy, error stream, fakes and facility they refer to. Keep the users below what they use.
    Policy policy;
    std::ostringstream errors;
    FakeHotkeys hotkeys;
    FakeScheduler clock;
    RecordingSink sink{&clock};
    ShortcutHandler handler{sink, clock, [] { return std::optional<bool>(false); }};
    ShortcutFacility facility{hotkeys, clock, [this](const ShortcutEvent& e) { handler.handle(e); }};
    MemoryFile* file = nullptr;
    std::optional<UserSettingsStore> store;
    std::optional<ChosenKeys> keys;
    CommandTable commands;
};

Json key_view(const char* key, bool fixed = false, bool held = true) {
    return Json{{"tus", key}, {"kurum", fixed}, {"alindi", held}};
}

TEST(ChosenKeys, AChoiceIsTakenAtOnceKeptInTheFileAndInForceAfterARestart) {
    auto disk = std::make_shared<SettingsFile::Read>();
    {
        // The inner block ends the first run completely before the second starts. Only `disk`
        // passes between them, which is what makes this a restart.
        ProgramRun first(disk, Policy{});
        EXPECT_EQ(first.call("kisayollar", Json::object()), (Json{{"aktarma", key_view("F8")}, {"dikte", key_view("F9")},
                                                      {"dikte_kipi", "ac-kapa"}}));
        const Json chosen = first.call("kisayol_ayarla", {{"rol", "aktarma"}, {"tus", "ctrl+alt+k"}});
        EXPECT_EQ(chosen["aktarma"], key_view("Ctrl+Alt+K"));
        EXPECT_FALSE(chosen.contains("kaydedilemedi"));
        EXPECT_EQ(first.call("dikte_kipi", {{"kip", "basili-tut"}})["dikte_kipi"], "basili-tut");
        // The new key is grabbed before the old one is released, so a failed grab would still
        // leave a working key. Changing the dictation mode grabs and releases nothing.
        EXPECT_THAT(first.hotkeys.calls, ElementsAre("grab F8", "grab F9", "grab Ctrl+Alt+K", "release F8"));
        // F8 no longer transfers; the new key does.
        EXPECT_TRUE(first.use(default_transfer_key, 1s).empty());
        EXPECT_EQ(first.use(*parse_key("Ctrl+Alt+K"), 1s), (std::vector<Json>{{"hbys-aktar", false}}));
    }
    ASSERT_TRUE(disk->bytes);
    // The write holds all three settings, including F9, which was in force but had not been picked
    // through a command.
    EXPECT_EQ(Json::parse(*disk->bytes),
              (Json{{"aktarma_tusu", "Ctrl+Alt+K"}, {"dikte_tusu", "F9"}, {"dikte_kipi", "basili-tut"}}));

    ProgramRun second(disk, Policy{});
    // The stored key is grabbed directly at start, without a detour through the default F8.
    EXPECT_THAT(second.hotkeys.calls, ElementsAre("grab Ctrl+Alt+K", "grab F9"));
    // A single hold gives both a start and a stop, so the hold mode stored by the first run is at
    // work in this one.
    EXPECT_EQ(second.use(default_dictation_key, 2s),
              (std::vector<Json>{{"mikrofon", {{"durum", "basla"}}}, {"mikrofon", {{"durum", "bitir"}}}}));
    EXPECT_EQ(second.errors.str(), "");
}

TEST(ChosenKeys, ARefusedChoiceKeepsTheOldKeyAndSaysWhy) {
    auto disk = std::make_shared<SettingsFile::Read>();
    ProgramRun run(disk, Policy{}, {*parse_key("F10")});
    struct Case {
        Json args;
        const char* answer;
    };
    const Case cases[] = {
        {{{"rol", "aktarma"}, {"tus", "F10"}},
         "rejected kisayol-alinamadi: F10 başka bir program tarafından kullanılıyor; HBYS'ye aktarma tuşu F8 olarak kaldı."},
        {{{"rol", "aktarma"}, {"tus", "F9"}}, "rejected kisayol-ayni: F9 zaten dikte tuşu."},
        {{{"rol", "dikte"}, {"tus", "K"}}, "rejected kisayol-gecersiz: K seçilemez: işlev tuşlarından (F1–F24), sayısal tuş "
                                           "takımından, Pause, Insert ya da Scroll Lock'tan birini, ya da Ctrl veya Alt ile bir tuş seçin."},
        {{{"rol", "baska"}, {"tus", "F2"}}, "rejected kisayol-gecersiz: Bilinmeyen kısayol: baska"},
    };
    // The cases share one run, so each refusal must leave the keys as they were for the next.
    for (const auto& c : cases) EXPECT_EQ(run.call("kisayol_ayarla", c.args), c.answer) << c.args.dump();
    EXPECT_EQ(run.call("dikte_kipi", {{"kip", "surekli"}}), "rejected kisayol-gecersiz: Bilinmeyen dikte kipi: surekli");
    // Of the refused choices only F10 got as far as a grab. The key already in use, the bare
    // letter and the unknown role were turned down earlier, and F8 was not released.
    EXPECT_THAT(run.hotkeys.calls, ElementsAre("grab F8", "grab F9", "grab F10"));
    EXPECT_EQ(run.errors.str(), "F10 kisayolu alinamadi: BadAccess\n");
    EXPECT_EQ(run.use(default_transfer_key, 1s), (std::vector<Json>{{"hbys-aktar", false}}));
    EXPECT_FALSE(disk->bytes) << "nothing changed, nothing written";

    // A choice the file does not keep holds for the run, and the page is told.
    run.file->fail = true;
    const Json chosen = run.call("kisayol_ayarla", {{"rol", "dikte"}, {"tus", "Pause"}});
    EXPECT_EQ(chosen["dikte"], key_view("Pause"));
    EXPECT_EQ(chosen["kaydedilemedi"], true);
    EXPECT_THAT(run.errors.str(), HasSubstr("Kalemo ayarlari yazilamadi: /ev/.config/ayarlar.json (Permission denied)\n"));
}

TEST(ChosenKeys, AKeyThePolicyFixesIsInForceAndCannotBeChanged) {
    auto disk = std::make_shared<SettingsFile::Read>(
        SettingsFile::Read{std::string(R"({"aktarma_tusu": "F10", "dikte_tusu": "F11"})"), ""});
    ProgramRun run(disk, policy_of({{"TransferKey", "Ctrl+Alt+H"}}));
    // F10 from the file is not even tried, because the policy's key takes its place before
    // anything is grabbed.
    EXPECT_THAT(run.hotkeys.calls, ElementsAre("grab Ctrl+Alt+H", "grab F11"));
    EXPECT_EQ(run.call("kisayollar", Json::object()), (Json{{"aktarma", key_view("Ctrl+Alt+H", true)},
                                                {"dikte", key_view("F11")}, {"dikte_kipi", "ac-kapa"}}));
    EXPECT_EQ(run.call("kisayol_ayarla", {{"rol", "aktarma"}, {"tus", "F12"}}),
              "rejected kisayol-kurum: Bu tuşu kurumunuz belirledi (HBYS'ye aktarma tuşu Ctrl+Alt+H); buradan değiştirilemez.");
    // The physician's own choice of the other key is still theirs, and the policy's key is not
    // written as if it were the physician's.
    EXPECT_EQ(run.call("kisayol_ayarla", {{"rol", "dikte"}, {"tus", "F12"}})["dikte"], key_view("F12"));
    EXPECT_EQ(Json::parse(*disk->bytes), (Json{{"aktarma_tusu", "F10"}, {"dikte_tusu", "F12"}, {"dikte_kipi", "ac-kapa"}}));
}

TEST(ChosenKeys, WhereThePolicyAndTheChoiceMeetThePolicyWins) {
    struct Case {
        std::vector<PolicyEntry> policy;
        UserSettings chosen;
        const char* transfer;
        const char* dictation;
    };
    // A role that loses its key falls back to its default, or to the other default if that is
    // taken. With TransferKey fixed to F9, dictation cannot keep F9 and gets F8. With TransferKey
    // F10 and dictation also chosen as F10, dictation returns to its free default, F9.
    const Case cases[] = {
        {{}, {}, "F8", "F9"},
        {{{"TransferKey", "F9"}}, {}, "F9", "F8"},
        {{{"TransferKey", "F10"}}, {std::nullopt, parse_key("F10")}, "F10", "F9"},
        {{{"DictationKey", "F8"}}, {}, "F9", "F8"},
        {{{"DictationKey", "F12"}}, {parse_key("F12"), std::nullopt}, "F8", "F12"},
        {{}, {parse_key("F9"), std::nullopt}, "F9", "F8"},
    };
    for (const auto& c : cases) {
        // Index 0 is the transfer key and index 1 the dictation key.
        const auto keys = keys_in_force(policy_of(c.policy), c.chosen);
        EXPECT_EQ(key_text(keys[0]), c.transfer) << c.transfer << " " << c.dictation;
        EXPECT_EQ(key_text(keys[1]), c.dictation) << c.transfer << " " << c.dictation;
    }
}

}  // namespace
}  // namespace kalemo
