#pragma once
// The journal's key wrapped with DPAPI in the user's scope (CryptProtectData): only this user on
// this machine can unwrap it. The wrapped key is the handle and lives in the entry's header, so it
// goes with the file.
#include "core/note_journal.hpp"

namespace kalemo::win32 {

class DpapiKeys final : public JournalKeys {
public:
    std::optional<std::string> keep(const JournalKey& key) override;
    std::optional<JournalKey> find(std::string_view handle) override;
    bool reachable() override { return true; }
    void forget(std::string_view) override {}
};

}  // namespace kalemo::win32
