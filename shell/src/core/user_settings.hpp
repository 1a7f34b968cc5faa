#pragma once
// The physician's own choices that the shell keeps (not the page's preferences): the two keys and
// how the dictation key records. One small JSON file in the user's configuration folder, readable
// only by the user and replaced atomically; a missing file means the defaults, an unreadable or bad
// one the defaults too, with one line on standard error.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/key_chord.hpp"
#include "core/shell_api.hpp"
#include "core/shortcuts.hpp"

namespace kalemo {

// The settings file as the OS layer keeps it.
class SettingsFile {
public:
    virtual ~SettingsFile() = default;
    struct Read {
        std::optional<std::string> bytes;  // nothing when there is no file or it cannot be read
        std::string failure;               // why it could not be read; empty when there is no file
    };
    virtual Read read() = 0;
    // Nothing on success, otherwise why it could not be written.
    virtual std::optional<std::string> replace(std::string_view bytes) = 0;
    // Where it is, for the lines that name it.
    virtual std::string where() const = 0;
};

// Unset choices are the defaults.
struct UserSettings {
    std::optional<KeyChord> transfer_key;
    std::optional<KeyChord> dictation_key;
    DictationMode dictation_mode = DictationMode::toggle;
    bool operator==(const UserSettings&) const = default;
};

// {"aktarma_tusu": "F10", "dikte_tusu": "Ctrl+Alt+K", "dikte_kipi": "basili-tut"}
std::string user_settings_json(const UserSettings& settings);
// Nothing, with the reason, when the text is not such an object (unknown names are skipped).
std::optional<UserSettings> parse_user_settings(std::string_view text, std::string& why);

inline constexpr const char* toggle_mode_name = "ac-kapa";
inline constexpr const char* hold_mode_name = "basili-tut";
const char* dictation_mode_name(DictationMode mode);
std::optional<DictationMode> parse_dictation_mode(std::string_view name);

class UserSettingsStore {
public:
    // Reads the file at once; without a file (`file` null) the settings live only in memory.
    UserSettingsStore(std::unique_ptr<SettingsFile> file, std::ostream& errors);

    const UserSettings& current() const { return current_; }
    // Keeps `settings` for this run and writes them; false (with a line) when the file was not written.
    bool save(const UserSettings& settings);

private:
    std::unique_ptr<SettingsFile> file_;
    std::ostream& errors_;
    UserSettings current_;
};

}  // namespace kalemo
