#pragma once
// The journal's file under %LOCALAPPDATA%\Kalemo (the user's own folder): written beside itself,
// flushed, and moved over with write-through, so a power cut leaves a complete old or new entry.
#include <string>

#include "core/note_journal.hpp"

namespace kalemo::win32 {

class Win32JournalFile final : public JournalFile {
public:
    // `path` lies in a folder of its own, made when first written.
    explicit Win32JournalFile(std::wstring path) : path_(std::move(path)) {}
    std::optional<std::string> read() override;
    bool replace(std::string_view bytes) override;
    void remove() override;

private:
    std::wstring path_;
};

// %LOCALAPPDATA%\Kalemo\not-gunlugu\not; empty when the folder is unknown.
std::wstring journal_path();

}  // namespace kalemo::win32
