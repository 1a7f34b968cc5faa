#pragma once
// What the institution fixes for this computer: read from /etc/kalemo/policy.conf on Linux, from
// HKLM then HKCU "Software\Policies\Kalemo" on Windows (machine wins), as name/value texts. Every
// value is checked here; a bad one is refused with one line and its default stays. An unset value
// reads as nothing: the program's own default applies and the physician may change it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/note_journal.hpp"
#include "core/shell_api.hpp"

namespace kalemo {

// One policy entry as the OS layer found it. Registry numbers arrive as decimal text.
struct PolicyEntry {
    std::string name;
    std::string value;
};

class Policy {
public:
    // Later entries of the same name win, so the OS layer lists the weaker source first.
    // `refusals` receives one line (Turkish, without diacritics) for each value not taken.
    static Policy parse(const std::vector<PolicyEntry>& entries, std::vector<std::string>& refusals);

    // The release feed (an https address) in place of the compiled-in ones.
    const std::optional<std::string>& update_feed() const { return update_feed_; }
    // The institution deploys the versions itself: no check, no download.
    bool updates_off() const { return updates_off_.value_or(false); }
    // A machine-wide installation may start its update without administrator rights (the system
    // asks for them); otherwise the update waits for IT.
    bool user_may_update() const { return user_may_update_.value_or(false); }
    // The proxy for update traffic (Linux), in place of the environment's.
    const std::optional<std::string>& update_proxy() const { return update_proxy_; }
    // The transfer and dictation keys in their canonical text ("F8", "Ctrl+Alt+K").
    const std::optional<std::string>& transfer_key() const { return transfer_key_; }
    const std::optional<std::string>& dictation_key() const { return dictation_key_; }
    // The note journal switched on or off, and how many hours it keeps a note.
    const std::optional<bool>& note_journal() const { return note_journal_; }
    const std::optional<int>& note_journal_hours() const { return note_journal_hours_; }
    // The journal's settings in force: the physician's `chosen` ones where the policy fixes nothing.
    JournalSettings journal_settings(JournalSettings chosen) const;

    // The values in force, by policy name, for the settings page and the support bundle.
    Json fixed() const;

private:
    std::optional<std::string> update_feed_;
    std::optional<bool> updates_off_;
    std::optional<bool> user_may_update_;
    std::optional<std::string> update_proxy_;
    std::optional<std::string> transfer_key_;
    std::optional<std::string> dictation_key_;
    std::optional<bool> note_journal_;
    std::optional<int> note_journal_hours_;
};

// Reads "Name=value" lines (blank lines and lines starting with '#' skipped); a line without '='
// gives a refusal.
std::vector<PolicyEntry> parse_policy_file(std::string_view text, std::vector<std::string>& refusals);

}  // namespace kalemo
