/*
 * Turns the user's key and mode choices into JSON text and back, and holds the current ones for
 * the running program. Reading is all or nothing: one bad value rejects the whole text, and the
 * store then stays on its defaults. The store reads once, when it is made; after that its copy in
 * memory leads and the file follows.
 */
#include "core/user_settings.hpp"

namespace kalemo {

const char* dictation_mode_name(DictationMode mode) {
    return mode == DictationMode::hold ? hold_mode_name : toggle_mode_name;
}

std::optional<DictationMode> parse_dictation_mode(std::string_view name) {
    if (name == toggle_mode_name) return DictationMode::toggle;
    if (name == hold_mode_name) return DictationMode::hold;
    return std::nullopt;
}

std::string user_settings_json(const UserSettings& settings) {
    Json out = Json::object();
    // An unset key is left out, not written as null, which the parser would reject as a bad key.
    if (settings.transfer_key) out["aktarma_tusu"] = key_text(*settings.transfer_key);
    if (settings.dictation_key) out["dikte_tusu"] = key_text(*settings.dictation_key);
    out["dikte_kipi"] = dictation_mode_name(settings.dictation_mode);
    return out.dump(2) + "\n";
}

std::optional<UserSettings> parse_user_settings(std::string_view text, std::string& why) {
    // With exceptions off, malformed text gives a discarded value, which is no object either, so
    // the test below catches both cases.
    const Json value = Json::parse(text, nullptr, false);
    if (!value.is_object()) {
        why = "JSON nesnesi degil";
        return std::nullopt;
    }
    UserSettings settings;
    for (const auto& [name, into] : {std::pair{"aktarma_tusu", &settings.transfer_key},
                                      std::pair{"dikte_tusu", &settings.dictation_key}}) {
        if (!value.contains(name)) continue;
        // Null for a value that is not a string, so a bare number fails just like a key name that
        // cannot be parsed.
        const auto* text_value = value[name].get_ptr<const Json::string_t*>();
        auto key = text_value ? parse_key(*text_value) : std::nullopt;
        if (!key) {
            why = std::string(name) + " gecersiz";
            return std::nullopt;
        }
        *into = key;
    }
    if (value.contains("dikte_kipi")) {
        const auto* text_value = value["dikte_kipi"].get_ptr<const Json::string_t*>();
        const auto mode = text_value ? parse_dictation_mode(*text_value) : std::nullopt;
        if (!mode) {
            why = "dikte_kipi gecersiz";
            return std::nullopt;
        }
        settings.dictation_mode = *mode;
    }
    // Two unset keys also compare equal, so the first test is what lets a file without keys
    // through.
    if (settings.transfer_key && settings.transfer_key == settings.dictation_key) {
        why = "iki tus ayni";
        return std::nullopt;
    }
    return settings;
}

UserSettingsStore::UserSettingsStore(std::unique_ptr<SettingsFile> file, std::ostream& errors)
    : file_(std::move(file)), errors_(errors) {
    if (!file_) return;
    const auto read = file_->read();
    // A missing file leaves this empty and so prints nothing; a failed parse fills it in.
    std::string why = read.failure;
    if (read.bytes) {
        if (auto settings = parse_user_settings(*read.bytes, why)) {
            current_ = *settings;
            return;
        }
    }
    if (!why.empty())
        errors_ << ("Kalemo ayarlari okunamadi, varsayilanlar kullaniliyor: " + file_->where() + " (" + why + ")\n")
                << std::flush;
}

bool UserSettingsStore::save(const UserSettings& settings) {
    // Set before the write, so the new choice holds for this run even when the file cannot be
    // written.
    current_ = settings;
    if (!file_) return true;
    const auto failure = file_->replace(user_settings_json(settings));
    if (!failure) return true;
    errors_ << ("Kalemo ayarlari yazilamadi: " + file_->where() + " (" + *failure + ")\n") << std::flush;
    return false;
}

}  // namespace kalemo
