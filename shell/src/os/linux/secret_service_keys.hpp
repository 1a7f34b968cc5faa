#pragma once
// The journal's key in the user's keyring through the Secret Service (libsecret): one item per
// entry, found by a random handle. A keyring that is missing or locked is not reachable: nothing
// here ever asks the user for a password.
#include "core/note_journal.hpp"

namespace kalemo::linux_os {

class SecretServiceKeys final : public JournalKeys {
public:
    std::optional<std::string> keep(const JournalKey& key) override;
    std::optional<JournalKey> find(std::string_view handle) override;
    bool reachable() override;
    void forget(std::string_view handle) override;
};

}  // namespace kalemo::linux_os
