/*
 * Works out which key each of the two roles uses, registers them, and changes a key or the
 * dictation mode on the page's command. `keys_in_force` sets the starting pair, `start` hands it
 * to the system, and afterwards `choose_key` replaces one key at a time. Three places hold a key:
 * `keys_` what is intended, the facility what was really obtained, the store what is saved. `view`
 * reports the first two side by side. `start` has to run before any shortcut is registered, as the
 * constructor only computes.
 */
#include "core/chosen_keys.hpp"

#include <string>

namespace kalemo {
namespace {

// The order every two-element array here follows: transfer at 0, dictation at 1.
std::size_t index_of(KeyRole role) { return role == KeyRole::transfer ? 0 : 1; }

const char* role_name(KeyRole role) { return role == KeyRole::transfer ? transfer_role_name : dictation_role_name; }

// As the physician reads it, after the key: "… olarak kaldı".
const char* role_words(KeyRole role) { return role == KeyRole::transfer ? "HBYS'ye aktarma tuşu" : "dikte tuşu"; }

std::optional<KeyRole> parse_role(std::string_view name) {
    if (name == transfer_role_name) return KeyRole::transfer;
    if (name == dictation_role_name) return KeyRole::dictation;
    return std::nullopt;
}

}  // namespace

// Settles each role alone, then separates the two if they met on one key.
std::array<KeyChord, 2> keys_in_force(const Policy& policy, const UserSettings& chosen) {
    const std::array<std::optional<std::string>, 2> fixed{policy.transfer_key(), policy.dictation_key()};
    const std::array<KeyChord, 2> defaults{default_transfer_key, default_dictation_key};
    const std::array<std::optional<KeyChord>, 2> own{chosen.transfer_key, chosen.dictation_key};
    std::array<KeyChord, 2> keys = defaults;
    for (std::size_t i = 0; i < 2; ++i) {
        // A policy key that cannot be parsed gives the default, not the physician's choice: the
        // role still counts as fixed.
        if (fixed[i]) keys[i] = parse_key(*fixed[i]).value_or(defaults[i]);
        else if (own[i]) keys[i] = *own[i];
    }
    if (keys[0] != keys[1]) return keys;
    // Dictation gives way, unless the policy fixes it; then transfer does.
    const std::size_t free = fixed[1] ? 0 : 1;
    // With defaults F8 and F9, a physician who saved only F9 for transfer gets F9 twice at first.
    // Dictation's own default is the key just taken, so it receives F8. As long as the two
    // defaults differ, the result does too.
    keys[free] = defaults[free] != keys[1 - free] ? defaults[free] : defaults[1 - free];
    return keys;
}

ChosenKeys::ChosenKeys(ShortcutFacility& facility, ShortcutHandler& handler, UserSettingsStore& store,
                       const Policy& policy, std::ostream& errors)
    : facility_(facility), handler_(handler), store_(store), policy_(policy), errors_(errors) {
    keys_ = keys_in_force(policy_, store_.current());
}

// The mode is set before the keys are registered, so the first press already finds the saved one.
void ChosenKeys::start(Scheduler& scheduler, EventSink& events) {
    handler_.set_mode(store_.current().dictation_mode);
    register_shortcuts(facility_, keys_, scheduler, events, errors_);
}

std::optional<std::string> ChosenKeys::fixed_key(KeyRole role) const {
    return role == KeyRole::transfer ? policy_.transfer_key() : policy_.dictation_key();
}

// "alindi" compares the key the facility holds with the intended one, so it is false when
// registration failed at start.
Json ChosenKeys::view() {
    Json out = Json::object();
    for (const KeyRole role : key_roles) {
        const KeyChord& key = keys_[index_of(role)];
        out[role_name(role)] = Json{{"tus", key_text(key)},
                                    {"kurum", fixed_key(role).has_value()},
                                    {"alindi", facility_.key(role) == key}};
    }
    out["dikte_kipi"] = dictation_mode_name(store_.current().dictation_mode);
    return out;
}

// A failed write only adds a flag to the normal answer: the choice is already in effect and is not
// undone.
Json ChosenKeys::saved(bool written) {
    Json out = view();
    if (!written) out["kaydedilemedi"] = true;
    return out;
}

// Every check comes before the first change, and `keys_` and the store change only once the system
// has granted the key. A rejected choice therefore leaves the intended and saved keys as they
// were.
void ChosenKeys::choose_key(const Json& args, CommandReply reply) {
    // The table has checked that both are text.
    const auto& role_name = args.at("rol").get_ref<const std::string&>();
    const auto role = parse_role(role_name);
    // The table guarantees text, not a known role, so an unknown name is still possible here.
    if (!role) {
        reply.reject({"kisayol-gecersiz", "Bilinmeyen kısayol: " + role_name});
        return;
    }
    const std::string text = args.at("tus").get<std::string>();
    if (fixed_key(*role)) {
        reply.reject({"kisayol-kurum",
                      std::string("Bu tuşu kurumunuz belirledi (") + role_words(*role) + " " + *fixed_key(*role) +
                          "); buradan değiştirilemez."});
        return;
    }
    const auto key = parse_key(text);
    if (!key) {
        reply.reject({"kisayol-gecersiz", (text.empty() ? std::string("Bu tuş") : text) +
                                              " seçilemez: işlev tuşlarından (F1–F24), sayısal tuş takımından, "
                                              "Pause, Insert ya da Scroll Lock'tan birini, ya da Ctrl veya Alt ile bir tuş seçin."});
        return;
    }
    const KeyRole other = *role == KeyRole::transfer ? KeyRole::dictation : KeyRole::transfer;
    // Compared with the other role's intended key, even if the facility could not obtain that one.
    if (*key == keys_[index_of(other)]) {
        reply.reject({"kisayol-ayni", key_text(*key) + " zaten " + role_words(other) + "."});
        return;
    }
    // A returned value is the reason for failure; nothing means the key is now held.
    if (const auto failure = facility_.register_key(*role, *key)) {
        errors_ << (key_text(*key) + " kisayolu alinamadi: " + *failure + "\n") << std::flush;
        // Asked of the facility and not read from `keys_`, because the old key may itself never
        // have been obtained; the message then leaves out that it stays.
        const auto held = facility_.key(*role);
        reply.reject({"kisayol-alinamadi", key_text(*key) + " başka bir program tarafından kullanılıyor" +
                                               (held ? std::string("; ") + role_words(*role) + " " + key_text(*held) +
                                                           " olarak kaldı."
                                                     : std::string("."))});
        return;
    }
    keys_[index_of(*role)] = *key;
    // Starts from a copy of the current settings, so saving a key keeps the dictation mode.
    UserSettings settings = store_.current();
    (*role == KeyRole::transfer ? settings.transfer_key : settings.dictation_key) = *key;
    // Both keys are kept, so that a later default never meets the other choice.
    if (!fixed_key(other)) (other == KeyRole::transfer ? settings.transfer_key : settings.dictation_key) = keys_[index_of(other)];
    reply.resolve(saved(store_.save(settings)));
}

void ChosenKeys::choose_mode(const Json& args, CommandReply reply) {
    const auto mode = parse_dictation_mode(args.at("kip").get<std::string>());
    if (!mode) {
        reply.reject({"kisayol-gecersiz", "Bilinmeyen dikte kipi: " + args.at("kip").get<std::string>()});
        return;
    }
    // Takes effect before the write, so the new mode holds for this run even if saving fails.
    handler_.set_mode(*mode);
    UserSettings settings = store_.current();
    settings.dictation_mode = *mode;
    reply.resolve(saved(store_.save(settings)));
}

// `keys` is called at each command, not once here, so the handler can be built before the
// `ChosenKeys` object exists; while it returns null, the page gets `not_ready`.
CommandHandler key_list_command(std::function<ChosenKeys*()> keys, CommandError not_ready) {
    return [keys, not_ready](const Json&, CommandReply reply) {
        if (ChosenKeys* chosen = keys()) reply.resolve(chosen->view());
        else reply.reject(not_ready);
    };
}

CommandHandler key_choice_command(std::function<ChosenKeys*()> keys, CommandError not_ready) {
    return [keys, not_ready](const Json& args, CommandReply reply) {
        if (ChosenKeys* chosen = keys()) chosen->choose_key(args, std::move(reply));
        else reply.reject(not_ready);
    };
}

CommandHandler dictation_mode_command(std::function<ChosenKeys*()> keys, CommandError not_ready) {
    return [keys, not_ready](const Json& args, CommandReply reply) {
        if (ChosenKeys* chosen = keys()) chosen->choose_mode(args, std::move(reply));
        else reply.reject(not_ready);
    };
}

}  // namespace kalemo
