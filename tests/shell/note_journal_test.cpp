// The journal of the untransferred note: sealed on disk, short-lived, written at most once a second,
// gone with the note, and never written without a key store.
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "core/journal_thread.hpp"
#include "core/note_journal.hpp"
#include "fakes.hpp"

namespace kalemo {
namespace {

using namespace std::chrono_literals;

// Drives the note journal over a fake key store and an in-memory file, first directly with times
// passed in by hand, then through the page's command and the journal's thread. A journal is
// started, told of changes and asked to write what is due; a second journal over the same fakes
// plays the next run. The fakes carry the state between runs: the file holds the sealed entry,
// whose header names the handle under which the store keeps the key.
const std::string note = "<div class=\"transcript-block\" data-meta=\"09:41 · Mikrofon\">hasta ateşli</div>";
// A fixed instant, so that ages and pauses come out exact whatever the clock says; the cases
// depend on distances from it, not on the date.
const SystemTime nine = SystemTime(std::chrono::hours(24 * 20000));

class FakeKeys final : public JournalKeys {
public:
    // The counter does not go back when a key is forgotten, so a handle is not reused and a test
    // can tell a new key from the old one. While the store is down no handle is used up.
    std::optional<std::string> keep(const JournalKey& key) override {
        if (!up) return {};
        const std::string handle = "h" + std::to_string(++made);
        keys[handle] = key;
        return handle;
    }
    std::optional<JournalKey> find(std::string_view handle) override {
        // Counted before the check of the store, so a lookup that fails also shows up as an
        // attempt.
        ++finds;
        if (!up) return {};
        auto found = keys.find(std::string(handle));
        if (found == keys.end()) return {};
        return found->second;
    }
    bool reachable() override { return up; }
    void forget(std::string_view handle) override { keys.erase(std::string(handle)); }

    // The note in the file, opened with the key its header names.
    std::optional<std::string> opened(const std::optional<std::string>& entry) {
        if (!entry) return {};
        // Looks in the map directly instead of through find, so that checking a result neither
        // raises the lookup count nor depends on the store being up.
        auto header = read_entry_header(*entry);
        if (!header || !keys.count(header->handle)) return {};
        return open_entry(keys.at(header->handle), *entry);
    }

    bool up = true;
    int made = 0;
    int finds = 0;
    std::map<std::string, JournalKey> keys;
};

class FakeFile final : public JournalFile {
public:
    std::optional<std::string> read() override { return bytes; }
    bool replace(std::string_view written) override {
        bytes = std::string(written);
        ++writes;
        return true;
    }
    void remove() override { bytes.reset(); }

    // No value means that there is no file, which is not the same as an empty one.
    std::optional<std::string> bytes;
    int writes = 0;
};

struct JournalTest : ::testing::Test {
    FakeKeys keys;
    FakeFile file;

    // A journal of the last run that wrote `text` at `at`.
    void left_behind(const std::string& text, SystemTime at) {
        // This journal ends with the function, leaving its entry in the file and its key in the
        // store. The store has to be up, or nothing is left behind.
        NoteJournal earlier(keys, file);
        earlier.start({}, at);
        earlier.changed(text, at);
        earlier.write_due(at);
    }
};

TEST_F(JournalTest, ANoteIsSealedOnDiskAndOfferedBackAtTheNextStart) {
    left_behind(note, nine);
    ASSERT_TRUE(file.bytes);
    // Looks for a word of the text and for the markup, so that an entry with either part in the
    // clear fails.
    EXPECT_EQ(file.bytes->find("ateşli"), std::string::npos);
    EXPECT_EQ(file.bytes->find("transcript-block"), std::string::npos);

    NoteJournal next(keys, file);
    next.start({}, nine + 11h);
    ASSERT_TRUE(next.offer());
    EXPECT_EQ(next.offer()->note, note);
    EXPECT_EQ(next.offer()->saved_at, nine);
}

TEST_F(JournalTest, ChangesAreWrittenAtMostOnceASecondAndTheLastOneWins) {
    NoteJournal journal(keys, file);
    journal.start({}, nine);
    journal.changed("bir", nine);
    journal.write_due(nine);
    EXPECT_EQ(file.writes, 1);

    journal.changed("iki", nine + 200ms);
    journal.changed("üç", nine + 400ms);
    // The pause runs from the last write, at nine, and not from the changes at 200 ms and 400 ms.
    // One millisecond before that second is up, nothing is written yet.
    EXPECT_EQ(journal.due(), nine + 1s);
    journal.write_due(nine + 999ms);
    EXPECT_EQ(file.writes, 1);
    journal.write_due(nine + 1s);
    EXPECT_EQ(file.writes, 2);
    EXPECT_EQ(keys.opened(file.bytes), "üç");
    EXPECT_FALSE(journal.due());

    // A close writes what waits without the pause.
    journal.changed("dört", nine + 1100ms);
    // The last write was at 1 s, so this change, 100 ms later, would otherwise wait until 2 s.
    journal.write_due(nine + 1100ms, true);
    EXPECT_EQ(keys.opened(file.bytes), "dört");
}

TEST_F(JournalTest, ATransferredOrClearedNoteTakesTheEntryAndItsKeyWithIt) {
    NoteJournal journal(keys, file);
    journal.start({}, nine);
    journal.changed(note, nine);
    journal.write_due(nine);
    // An empty note takes effect inside this call; no write has to fall due for the entry and key
    // to go.
    journal.changed("", nine + 100ms);
    EXPECT_FALSE(file.bytes);
    EXPECT_TRUE(keys.keys.empty());

    // The next note has a key of its own.
    journal.changed(note, nine + 2s);
    journal.write_due(nine + 2s);
    // The first note used h1, so h2 shows that a fresh key was made.
    EXPECT_EQ(keys.keys.count("h2"), 1U);
}

TEST_F(JournalTest, EntriesThatMayNotBeReadAreRemovedUnread) {
    struct Case {
        const char* name;
        JournalSettings settings;
        std::chrono::hours age;
    };
    // Default settings must give up an entry after 13 hours, though one of 11 hours is offered
    // above. The second entry is past its 4 hours. The third is well within its 12, so the switch
    // alone decides.
    const Case cases[] = {
        {"older than its hours", {}, 13h},
        {"older than shorter hours", {true, 4h}, 5h},
        {"kept while the journal is off", {false, 12h}, 1h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        left_behind(note, nine);
        keys.finds = 0;
        NoteJournal next(keys, file);
        next.start(c.settings, nine + c.age);
        EXPECT_FALSE(next.offer());
        EXPECT_FALSE(file.bytes);
        // The entry is dropped without asking for its key, and the key is forgotten as well.
        EXPECT_EQ(keys.finds, 0);
        EXPECT_TRUE(keys.keys.empty());
    }
}

TEST_F(JournalTest, AnEntryThatCannotBeOpenedIsRemoved) {
    for (const char* fault : {"altered", "key lost", "not an entry"}) {
        SCOPED_TRACE(fault);
        left_behind(note, nine);
        // One flipped bit must be enough, with the key still in the store. The string_view makes
        // the comparison one of text, not of pointers.
        if (std::string_view(fault) == "altered") file.bytes->back() ^= 1;
        if (std::string_view(fault) == "key lost") keys.keys.clear();
        if (std::string_view(fault) == "not an entry") file.bytes = "hasta ateşli";
        NoteJournal next(keys, file);
        next.start({}, nine + 1h);
        EXPECT_FALSE(next.offer());
        EXPECT_FALSE(file.bytes);
    }
}

TEST_F(JournalTest, WithoutAKeyStoreNothingIsWrittenAndAnEntryWaitsForIt) {
    keys.up = false;
    NoteJournal journal(keys, file);
    journal.start({}, nine);
    EXPECT_EQ(journal.recovery(), NoteJournal::Recovery::no_key_store);
    journal.changed(note, nine);
    // Even a forced write, as at a close, must not put the note on disk without a key.
    journal.write_due(nine, true);
    EXPECT_FALSE(file.bytes);

    // A keyring that went away after the entry was written may come back before it expires.
    keys.up = true;
    left_behind(note, nine);
    // Taken down only after the entry was sealed. An unreachable store leaves the entry in place,
    // whereas a reachable store that has lost the key leads to its removal, as in the test before.
    keys.up = false;
    NoteJournal next(keys, file);
    next.start({}, nine + 1h);
    EXPECT_FALSE(next.offer());
    EXPECT_TRUE(file.bytes);
    EXPECT_EQ(next.recovery(), NoteJournal::Recovery::no_key_store);
}

TEST_F(JournalTest, WhileTheOfferIsOpenTheOldEntryIsNotWrittenOver) {
    left_behind("eski not", nine);
    const std::string old_entry = *file.bytes;

    NoteJournal deleted(keys, file);
    deleted.start({}, nine + 1h);
    deleted.changed("yeni not", nine + 1h);
    // The write is both due and forced, yet the open offer holds it back.
    deleted.write_due(nine + 2h, true);
    EXPECT_EQ(file.bytes, old_entry);
    // Declining removes the old entry but not the waiting change: the write below stores the new
    // note without another call to changed.
    deleted.decide(false);
    EXPECT_FALSE(file.bytes);
    deleted.write_due(nine + 2h);
    EXPECT_EQ(keys.opened(file.bytes), "yeni not");

    left_behind("eski not", nine);
    NoteJournal restored(keys, file);
    restored.start({}, nine + 1h);
    restored.changed("yeni not", nine + 1h);
    restored.decide(true);
    // The page sends the note with the restored part; until then the entry stands.
    EXPECT_FALSE(restored.due());
    restored.changed("eski not yeni not", nine + 1h);
    restored.write_due(nine + 1h);
    EXPECT_EQ(keys.opened(file.bytes), "eski not yeni not");
}

TEST_F(JournalTest, SwitchingTheJournalOffRemovesTheEntry) {
    NoteJournal journal(keys, file);
    journal.start({}, nine);
    journal.changed(note, nine);
    journal.write_due(nine);
    // Takes effect at once, with no write in between; later changes are then ignored even when a
    // write is forced.
    journal.change_settings({false, 12h});
    EXPECT_FALSE(file.bytes);
    EXPECT_TRUE(keys.keys.empty());
    journal.changed(note, nine + 5s);
    journal.write_due(nine + 5s, true);
    EXPECT_FALSE(file.bytes);
    EXPECT_EQ(journal.recovery(), NoteJournal::Recovery::switched_off);
}

TEST(JournalCommands, ThePageStartsTheJournalAndHearsOnceThatNoKeyringKeepsIt) {
    FakeKeys keys;
    keys.up = false;
    FakeFile file;
    kalemo::testing::RecordingSink events;
    CommandTable commands;
    std::unique_ptr<JournalThread> journal;
    // The command gets a function that looks the journal up at each call, so it can be registered
    // while the pointer is still null. Until the journal exists, the call is rejected with the
    // given text.
    commands.add({"not_gunlugu", {}, journal_settings_command([&] { return journal.get(); }, "hazir degil")});

    std::vector<std::string> rejected;
    commands.dispatch("not_gunlugu", Json::object(), {[](Json) {}, [&](std::string e) { rejected.push_back(e); }});
    EXPECT_EQ(rejected, std::vector<std::string>{"hazir degil"});

    journal = std::make_unique<JournalThread>(keys, file, events);
    std::promise<Json> answered;
    commands.dispatch("not_gunlugu", {{"acik", true}, {"saat", 12}},
                      {[&](Json offer) { answered.set_value(offer); }, [](std::string) {}});
    // The answer comes by way of the journal's thread, so the future is waited for. Null means
    // that there is no note to offer.
    EXPECT_TRUE(answered.get_future().get().is_null());
    journal->changed(note);
    journal->close();
    EXPECT_FALSE(file.bytes);
    // The start and the later change both meet the missing store, but the page is told once.
    ASSERT_EQ(events.events.size(), 1U);
    EXPECT_EQ(events.events[0].name, journal_off_event);
}

// The page asks for the journal on; the institution's policy keeps it off, so nothing is written.
TEST(JournalCommands, TheSettingsInForceAreThoseThePolicyLeavesAndTheHoursAreChecked) {
    FakeKeys keys;
    FakeFile file;
    kalemo::testing::RecordingSink events;
    auto journal = std::make_unique<JournalThread>(keys, file, events);
    CommandTable commands;
    std::vector<std::pair<bool, int>> asked;
    // This function stands between what the page asks for and what applies: it notes the request
    // and returns the settings with the journal switched off and the hours kept.
    commands.add({"not_gunlugu", {}, journal_settings_command([&] { return journal.get(); }, "hazir degil", [&](JournalSettings chosen) {
                      asked.emplace_back(chosen.enabled, static_cast<int>(chosen.keep_for.count()));
                      return JournalSettings{false, chosen.keep_for};
                  })});

    struct Case {
        int hours;
        bool taken;
    } cases[] = {{0, false}, {1, true}, {72, true}, {73, false}};
    for (const auto& c : cases) {
        std::promise<bool> taken;
        commands.dispatch("not_gunlugu", {{"acik", true}, {"saat", c.hours}},
                          {[&](Json) { taken.set_value(true); }, [&](std::string) { taken.set_value(false); }});
        EXPECT_EQ(taken.get_future().get(), c.taken) << c.hours;
    }
    // Both ends of the range, 1 and 72, are accepted. The hours 0 and 73 are turned down before
    // the policy function sees them.
    EXPECT_EQ(asked, (std::vector<std::pair<bool, int>>{{true, 1}, {true, 72}}));
    journal->changed(note);
    journal->close();
    EXPECT_FALSE(file.bytes);
    EXPECT_EQ(file.writes, 0);
}

TEST(JournalCommands, AtCloseTheLastNoteIsWrittenWithoutWaitingForTheSpacing) {
    FakeKeys keys;
    FakeFile file;
    kalemo::testing::RecordingSink events;
    auto journal = std::make_unique<JournalThread>(keys, file, events);
    std::promise<Json> answered;
    journal->settings({}, [&](Json offer) { answered.set_value(offer); });
    answered.get_future().get();
    journal->changed("bir");
    journal->changed("iki");
    journal->changed("üç");
    // The changes follow each other far faster than the one-second pause, so the last one is
    // normally still waiting here and close has to write it.
    journal->close();
    ASSERT_TRUE(file.bytes);
    EXPECT_EQ(keys.opened(file.bytes), "üç");
}

}  // namespace
}  // namespace kalemo
