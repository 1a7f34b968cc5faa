#pragma once
// The keys in force and the physician's choice of them: the institution's policy first, then the
// physician's saved choice, then F8 and F9. A new key is taken before the old one is given back,
// so a key another program holds is refused and the old one keeps working; a key given up reaches
// the other programs again at once. Commands `kisayollar`, `kisayol_ayarla` and `dikte_kipi`.
#include <array>
#include <functional>
#include <ostream>

#include "core/command_table.hpp"
#include "core/policy.hpp"
#include "core/shortcuts.hpp"
#include "core/user_settings.hpp"

namespace kalemo {

// The page's names of the roles.
inline constexpr const char* transfer_role_name = "aktarma";
inline constexpr const char* dictation_role_name = "dikte";

// The transfer and dictation keys to register at start, never the same key twice: where the
// choices meet, the role the policy does not fix goes back to its default (or to the other
// default, where the policy took it).
std::array<KeyChord, 2> keys_in_force(const Policy& policy, const UserSettings& chosen);

class ChosenKeys {
public:
    ChosenKeys(ShortcutFacility& facility, ShortcutHandler& handler, UserSettingsStore& store, const Policy& policy,
               std::ostream& errors);

    // Set-up: the dictation mode, and both keys registered (failures reported as at every start).
    void start(Scheduler& scheduler, EventSink& events);

    // {"aktarma": {"tus", "kurum", "alindi"}, "dikte": {…}, "dikte_kipi": "ac-kapa"|"basili-tut"}:
    // each key in force, whether the policy fixes it, and whether the program holds it.
    Json view();
    // {"rol": "aktarma"|"dikte", "tus": "F10"}: resolves with the view, with "kaydedilemedi": true
    // when the choice holds for this run only.
    void choose_key(const Json& args, CommandReply reply);
    // {"kip": "ac-kapa"|"basili-tut"}: resolves with the view.
    void choose_mode(const Json& args, CommandReply reply);

    std::array<KeyChord, 2> keys() const { return keys_; }

private:
    std::optional<std::string> fixed_key(KeyRole role) const;
    Json saved(bool written);

    ShortcutFacility& facility_;
    ShortcutHandler& handler_;
    UserSettingsStore& store_;
    const Policy& policy_;
    std::ostream& errors_;
    // The keys meant to be in force; the facility holds those it could take.
    std::array<KeyChord, 2> keys_{default_transfer_key, default_dictation_key};
};

// The handlers of `kisayollar`, `kisayol_ayarla` (text arguments "rol", "tus") and `dikte_kipi`
// ("kip"), answered through `keys` (nothing before set-up: `not_ready`).
CommandHandler key_list_command(std::function<ChosenKeys*()> keys, CommandError not_ready);
CommandHandler key_choice_command(std::function<ChosenKeys*()> keys, CommandError not_ready);
CommandHandler dictation_mode_command(std::function<ChosenKeys*()> keys, CommandError not_ready);

}  // namespace kalemo
