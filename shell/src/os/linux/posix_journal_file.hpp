#pragma once
// The journal's file: written beside itself and renamed over (complete old or new after a power
// cut), mode 0600, synced with its folder.
#include <string>

#include "core/note_journal.hpp"

namespace kalemo::linux_os {

class PosixJournalFile final : public JournalFile {
public:
    // `path` lies in a folder of its own that is made (0700) when first written.
    explicit PosixJournalFile(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> read() override;
    bool replace(std::string_view bytes) override;
    void remove() override;

private:
    std::string path_;
};

}  // namespace kalemo::linux_os
