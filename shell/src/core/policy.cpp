/*
 * Turns policy texts into checked settings. parse_policy_file splits a text into entries,
 * Policy::parse reduces them to one value per name and checks it, and the result then overrides
 * the physician's journal choices or is listed as JSON. A value that fails its check leaves its
 * field unset and adds a line to the refusals, so one bad entry does not stop the rest.
 */
#include "core/policy.hpp"

#include <charconv>
#include <map>
#include <regex>

#include "core/key_chord.hpp"
#include "core/proxy.hpp"
#include "core/support_log.hpp"
#include "core/updater.hpp"

namespace kalemo {
namespace {

// For " F8\r" first is 1 and last is 2, so two characters remain; blanks alone give an empty
// string. Stripping \r lets files with Windows line ends read the same.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Exact spellings only: "TRUE" gives nothing, which the caller refuses, rather than counting as
// off.
std::optional<bool> read_switch(const std::string& value) {
    if (value == "1" || value == "true") return true;
    if (value == "0" || value == "false") return false;
    return std::nullopt;
}

bool valid_proxy(const std::string& value) {
    // The whole value must match. The scheme, the part before @ and one closing slash are
    // optional, so "proxy:8080" passes and "proxy:8080/path" does not.
    static const std::regex address("(?:(?:http|https|socks5|socks5h)://)?(?:[^\\s/@]+@)?[A-Za-z0-9.:\\[\\]-]+/?");
    return std::regex_match(value, address);
}

const std::string journal_hours_rule =
    std::to_string(journal_hours_min) + " ile " + std::to_string(journal_hours_max) + " arasinda bir saat olmali";

}  // namespace

Policy Policy::parse(const std::vector<PolicyEntry>& entries, std::vector<std::string>& refusals) {
    std::map<std::string, std::string> last;
    // The last entry of a name wins before any check, so a bad later value leaves the default, not
    // the earlier good one.
    for (const auto& entry : entries) last[entry.name] = trim(entry.value);

    Policy policy;
    auto refuse = [&](const std::string& name, const std::string& value, std::string_view why) {
        refusals.push_back("Kalemo ilkesi alinmadi: " + name + "=" + value + " (" + std::string(why) + ")");
        // The value may hold a proxy's credentials: the log names the policy only.
        log_line(LogLine::policy_refused(LogCode(name)));
    };
    auto take_switch = [&](const std::string& name, const std::string& value, std::optional<bool>& into) {
        if (auto on = read_switch(value)) into = on;
        else refuse(name, value, "0 ya da 1 olmali");
    };
    auto take_key = [&](const std::string& name, const std::string& value, std::optional<std::string>& into) {
        // Kept in its canonical text, so that the same key given twice is seen as the same.
        if (const auto key = parse_key(value)) into = key_text(*key);
        else refuse(name, value, "F1-F24, Num0-Num9, Pause, Insert, ScrollLock ya da Ctrl/Alt ile bir tus olmali");
    };

    for (const auto& [name, value] : last) {
        if (name == "UpdateFeed") {
            if (value.rfind("https://", 0) == 0 && update::is_absolute_address(value)) policy.update_feed_ = value;
            else refuse(name, value, "https adresi olmali");
        } else if (name == "UpdatesOff") {
            take_switch(name, value, policy.updates_off_);
        } else if (name == "UserMayUpdate") {
            take_switch(name, value, policy.user_may_update_);
        } else if (name == "UpdateProxy") {
            if (valid_proxy(value)) policy.update_proxy_ = value;
            else refuse(name, value, "host:port ya da http://host:port olmali");
        } else if (name == "TransferKey") {
            take_key(name, value, policy.transfer_key_);
        } else if (name == "DictationKey") {
            take_key(name, value, policy.dictation_key_);
        } else if (name == "NoteJournal") {
            take_switch(name, value, policy.note_journal_);
        } else if (name == "NoteJournalHours") {
            int hours = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), hours);
            // The number must fill the whole value: "12h" is refused though 12 was read. An empty
            // or overflowing value sets error.
            if (error == std::errc() && end == value.data() + value.size() && hours >= journal_hours_min &&
                hours <= journal_hours_max)
                policy.note_journal_hours_ = hours;
            else refuse(name, value, journal_hours_rule);
        } else {
            refuse(name, value, "bilinmeyen ilke");
        }
    }
    // Compared after the loop, when both keys are known; the first test keeps two unset keys from
    // counting as a clash. With F8 for both, the transfer key stays and the dictation key becomes
    // unset.
    if (policy.transfer_key_ && policy.transfer_key_ == policy.dictation_key_) {
        // Has to come before the reset, as it reads the value being dropped.
        refuse("DictationKey", *policy.dictation_key_, "aktarma tusuyla ayni olamaz");
        policy.dictation_key_.reset();
    }
    return policy;
}

JournalSettings Policy::journal_settings(JournalSettings chosen) const {
    // Tests whether the policy is set, not its value: NoteJournal=0 switches the journal off even
    // where the physician chose on.
    if (note_journal_) chosen.enabled = *note_journal_;
    if (note_journal_hours_) chosen.keep_for = std::chrono::hours(*note_journal_hours_);
    return chosen;
}

Json Policy::fixed() const {
    // Unset fields are left out, so a switch fixed to false can be told from one that is not
    // fixed.
    Json out = Json::object();
    if (update_feed_) out["UpdateFeed"] = *update_feed_;
    if (updates_off_) out["UpdatesOff"] = *updates_off_;
    if (user_may_update_) out["UserMayUpdate"] = *user_may_update_;
    // Proxy credentials never leave the program.
    if (update_proxy_) out["UpdateProxy"] = update::shown_proxy(*update_proxy_);
    if (transfer_key_) out["TransferKey"] = *transfer_key_;
    if (dictation_key_) out["DictationKey"] = *dictation_key_;
    if (note_journal_) out["NoteJournal"] = *note_journal_;
    if (note_journal_hours_) out["NoteJournalHours"] = *note_journal_hours_;
    return out;
}

std::vector<PolicyEntry> parse_policy_file(std::string_view text, std::vector<std::string>& refusals) {
    std::vector<PolicyEntry> entries;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string line = trim(text.substr(0, end));
        // Moves on before the skips below, so each pass shortens the text and the loop ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            refusals.push_back("Kalemo ilkesi alinmadi: '" + line + "' (Ad=deger biciminde olmali)");
            continue;
        }
        // Split at the first '=', so the value may contain more of them. Repeated names stay in
        // file order, which decides the winner in Policy::parse.
        entries.push_back({trim(std::string_view(line).substr(0, equals)), trim(std::string_view(line).substr(equals + 1))});
    }
    return entries;
}

}  // namespace kalemo
