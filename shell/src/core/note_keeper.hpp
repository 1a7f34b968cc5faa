#pragma once
// The note as the page last mirrored it, kept in the shell's memory only (never on disk), so that a
// page lost with its web process gets its note back once it has been loaded again.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/command_table.hpp"

namespace kalemo {

// Every copy of the note it lets go of is wiped first.
class NoteKeeper {
public:
    NoteKeeper() = default;
    ~NoteKeeper();
    NoteKeeper(const NoteKeeper&) = delete;
    NoteKeeper& operator=(const NoteKeeper&) = delete;

    // The page's current note (its editor's markup), replacing the one kept before.
    void mirror(std::string note);

    // Where the untransferred part of each mirror goes (the journal); the page sends it beside the
    // note as `aktarilmamis`.
    void on_untransferred(std::function<void(std::string)> sink);
    void mirror_untransferred(std::string untransferred);

    // The web process has ended: what its page last mirrored waits for the next page. A note that
    // is still waiting is not replaced by the empty note of a page that crashed before mirroring.
    void page_lost();

    // Once after a lost page: the note it had ("" when it had none). Nothing otherwise.
    std::optional<std::string> take_recovered();

private:
    std::mutex mutex_;
    std::string mirror_;
    std::optional<std::string> recovered_;
    std::function<void(std::string)> untransferred_sink_;
};

// The handlers of `not_yansit` (text argument `not`, and `aktarilmamis` where the page sends it)
// and `not_kurtar` (resolves with {"not": text} or null) on the keeper, which the page host tells of
// a lost web process.
CommandHandler mirror_note_command(NoteKeeper& keeper);
CommandHandler recover_note_command(NoteKeeper& keeper);

}  // namespace kalemo
