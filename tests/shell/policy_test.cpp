#include <gtest/gtest.h>

#include "core/policy.hpp"
#include "core/proxy.hpp"
#include "core/update_settings.hpp"

using namespace kalemo;

namespace {

struct Parsed {
    Policy policy;
    std::vector<std::string> refusals;
};

Parsed parse(const std::vector<PolicyEntry>& entries) {
    Parsed out;
    out.policy = Policy::parse(entries, out.refusals);
    return out;
}

}  // namespace

TEST(Policy, EachValueIsTakenOrRefusedWithOneLineKeepingTheDefault) {
    struct Case {
        PolicyEntry entry;
        std::string fixed;    // Policy::fixed() afterwards
        std::string refusal;  // the part of the one refusal line that says why; "" when taken
    } cases[] = {
        {{"UpdateFeed", "https://mirror.hastane.local/kalemo/latest.json"},
         R"({"UpdateFeed":"https://mirror.hastane.local/kalemo/latest.json"})", ""},
        {{"UpdateFeed", "http://mirror.hastane.local/latest.json"}, "{}", "https adresi olmali"},
        {{"UpdateFeed", "https://"}, "{}", "https adresi olmali"},
        {{"UpdatesOff", "1"}, R"({"UpdatesOff":true})", ""},
        {{"UpdatesOff", "true"}, R"({"UpdatesOff":true})", ""},
        {{"UpdatesOff", "0"}, R"({"UpdatesOff":false})", ""},
        {{"UpdatesOff", "evet"}, "{}", "0 ya da 1 olmali"},
        {{"UserMayUpdate", "1"}, R"({"UserMayUpdate":true})", ""},
        {{"UpdateProxy", "proxy.hastane.local:3128"}, R"({"UpdateProxy":"proxy.hastane.local:3128"})", ""},
        // The credentials work for the transfer but are never shown.
        {{"UpdateProxy", "http://bilgi:islem@10.0.0.1:8080"}, R"({"UpdateProxy":"http://10.0.0.1:8080"})", ""},
        {{"UpdateProxy", "http://proxy/yol/var"}, "{}", "host:port ya da http://host:port olmali"},
        {{"TransferKey", "F8"}, R"({"TransferKey":"F8"})", ""},
        {{"TransferKey", "Ctrl+Alt+K"}, R"({"TransferKey":"Ctrl+Alt+K"})", ""},
        {{"DictationKey", "Shift+F24"}, R"({"DictationKey":"Shift+F24"})", ""},
        // Written as the program writes keys, so that the same key twice is seen as the same.
        {{"DictationKey", "alt+ctrl+num5"}, R"({"DictationKey":"Ctrl+Alt+Num5"})", ""},
        {{"TransferKey", "Pause"}, R"({"TransferKey":"Pause"})", ""},
        {{"DictationKey", "K"}, "{}", "F1-F24, Num0-Num9, Pause, Insert, ScrollLock ya da Ctrl/Alt ile bir tus olmali"},
        {{"DictationKey", "Shift+K"}, "{}", "F1-F24, Num0-Num9, Pause, Insert, ScrollLock ya da Ctrl/Alt ile bir tus olmali"},
        {{"DictationKey", "F25"}, "{}", "F1-F24, Num0-Num9, Pause, Insert, ScrollLock ya da Ctrl/Alt ile bir tus olmali"},
        {{"NoteJournal", "0"}, R"({"NoteJournal":false})", ""},
        {{"NoteJournalHours", "24"}, R"({"NoteJournalHours":24})", ""},
        {{"NoteJournalHours", "72"}, R"({"NoteJournalHours":72})", ""},
        {{"NoteJournalHours", "0"}, "{}", "1 ile 72 arasinda bir saat olmali"},
        {{"NoteJournalHours", "73"}, "{}", "1 ile 72 arasinda bir saat olmali"},
        {{"NoteJournalHours", "12h"}, "{}", "1 ile 72 arasinda bir saat olmali"},
        {{"UpdateChannel", "beta"}, "{}", "bilinmeyen ilke"},
    };
    for (const auto& c : cases) {
        const auto [policy, refusals] = parse({c.entry});
        const std::string what = c.entry.name + "=" + c.entry.value;
        EXPECT_EQ(policy.fixed().dump(), c.fixed) << what;
        if (c.refusal.empty()) {
            EXPECT_TRUE(refusals.empty()) << what;
        } else {
            ASSERT_EQ(refusals.size(), 1u) << what;
            EXPECT_EQ(refusals[0], "Kalemo ilkesi alinmadi: " + what + " (" + c.refusal + ")");
        }
    }
}

TEST(Policy, TheLaterSourceWinsAndABadValueThereKeepsTheDefaultNotTheEarlierValue) {
    // The user's entries first, the machine's after them.
    const auto [policy, refusals] = parse({{"UpdatesOff", "0"}, {"TransferKey", "F7"}, {"UpdatesOff", "1"},
                                           {"TransferKey", "F99"}, {"DictationKey", "F7"}});
    EXPECT_TRUE(policy.updates_off());
    EXPECT_EQ(policy.transfer_key(), std::nullopt);
    EXPECT_EQ(policy.dictation_key(), "F7");
    EXPECT_EQ(refusals.size(), 1u);
}

TEST(Policy, TheJournalFollowsWhatThePolicyFixesAndThePhysicianChoosesTheRest) {
    using namespace std::chrono_literals;
    struct Case {
        std::vector<PolicyEntry> entries;
        JournalSettings chosen;
        bool enabled;
        std::chrono::hours keep_for;
    } cases[] = {
        {{}, {false, 4h}, false, 4h},
        {{{"NoteJournal", "1"}}, {false, 4h}, true, 4h},
        {{{"NoteJournal", "0"}}, {true, 24h}, false, 24h},
        {{{"NoteJournalHours", "36"}}, {true, 4h}, true, 36h},
        {{{"NoteJournal", "1"}, {"NoteJournalHours", "2"}}, {false, 24h}, true, 2h},
        // A refused value fixes nothing.
        {{{"NoteJournal", "hayir"}, {"NoteJournalHours", "100"}}, {false, 8h}, false, 8h},
    };
    for (const auto& c : cases) {
        const JournalSettings in_force = parse(c.entries).policy.journal_settings(c.chosen);
        EXPECT_EQ(in_force.enabled, c.enabled) << c.entries.size() << c.chosen.enabled;
        EXPECT_EQ(in_force.keep_for, c.keep_for) << c.entries.size() << c.chosen.keep_for.count();
    }
}

TEST(Policy, BothKeysOnOneKeyIsRefused) {
    const auto [policy, refusals] = parse({{"TransferKey", "F8"}, {"DictationKey", "F8"}});
    EXPECT_EQ(policy.transfer_key(), "F8");
    EXPECT_EQ(policy.dictation_key(), std::nullopt);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0], "Kalemo ilkesi alinmadi: DictationKey=F8 (aktarma tusuyla ayni olamaz)");
}

TEST(Policy, TheFileReadsNameValueLinesAndRefusesOthers) {
    std::vector<std::string> refusals;
    const auto entries = parse_policy_file(
        "# Kalemo, hastane ilkesi\n\n  UpdateFeed = https://mirror.local/latest.json \r\nUpdatesOff=1\nbozuk satir\n",
        refusals);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "UpdateFeed");
    EXPECT_EQ(entries[0].value, "https://mirror.local/latest.json");
    EXPECT_EQ(entries[1].name, "UpdatesOff");
    EXPECT_EQ(refusals, (std::vector<std::string>{"Kalemo ilkesi alinmadi: 'bozuk satir' (Ad=deger biciminde olmali)"}));
}

TEST(Policy, AMachineWideInstallationUpdatesItselfOnlyWithRightsOrWhenAllowed) {
    using update::InstallRoute;
    struct Case {
        update::Installation installation;
        bool allowed;
        InstallRoute route;
    } cases[] = {
        {{.machine_wide = false, .elevated = false}, false, InstallRoute::as_user},
        {{.machine_wide = true, .elevated = true}, false, InstallRoute::as_user},
        {{.machine_wide = true, .elevated = false}, false, InstallRoute::waits_for_it},
        {{.machine_wide = true, .elevated = false}, true, InstallRoute::ask_for_rights},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(update::install_route(c.installation, c.allowed), c.route)
            << c.installation.machine_wide << c.installation.elevated << c.allowed;
    }
}

TEST(Policy, AProxyIsNamedWithoutItsCredentials) {
    EXPECT_EQ(update::proxy_refused(407, "http://bilgi:islem@10.0.0.1:3128"),
              "Vekil sunucu kimlik doğrulaması istedi (407): http://10.0.0.1:3128");
    EXPECT_EQ(update::proxy_refused(403, "proxy.local:8080"), "Vekil sunucu bağlantıyı reddetti (403): proxy.local:8080");
    EXPECT_EQ(update::proxy_unreachable("a:b@proxy.local:8080"), "Vekil sunucuya ulaşılamadı: proxy.local:8080");
}
