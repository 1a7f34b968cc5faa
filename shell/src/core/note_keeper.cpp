/*
 * Holds the page's latest note and, once that page is lost, moves it to a waiting slot that the
 * next page empties. One mutex guards both slots and the sink. The command handlers capture the
 * keeper by reference, so it must outlive them.
 */
#include "core/note_keeper.hpp"

#include <utility>

#include "core/wipe.hpp"

namespace kalemo {

void NoteKeeper::mirror(std::string note) {
    std::lock_guard lock(mutex_);
    wipe(mirror_);
    mirror_ = std::move(note);
}

void NoteKeeper::on_untransferred(std::function<void(std::string)> sink) {
    std::lock_guard lock(mutex_);
    untransferred_sink_ = std::move(sink);
}

void NoteKeeper::mirror_untransferred(std::string untransferred) {
    std::function<void(std::string)> sink;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the sink runs without the mutex: it may take long, or call the keeper
        // again without a deadlock.
        sink = untransferred_sink_;
    }
    if (sink) sink(std::move(untransferred));
}

void NoteKeeper::page_lost() {
    std::lock_guard lock(mutex_);
    // An empty mirror is stored only when nothing waits, so a second loss before any mirroring
    // keeps the earlier note.
    if (!mirror_.empty() || !recovered_) {
        wipe(recovered_);
        recovered_ = std::move(mirror_);
    }
    wipe(mirror_);
}

NoteKeeper::~NoteKeeper() {
    wipe(mirror_);
    wipe(recovered_);
}

std::optional<std::string> NoteKeeper::take_recovered() {
    std::lock_guard lock(mutex_);
    return std::exchange(recovered_, std::nullopt);
}

CommandHandler mirror_note_command(NoteKeeper& keeper) {
    return [&keeper](const Json& args, CommandReply reply) {
        keeper.mirror(args.at("not").get<std::string>());
        if (args.contains("aktarilmamis")) keeper.mirror_untransferred(args.at("aktarilmamis").get<std::string>());
        reply.resolve(nullptr);
    };
}

CommandHandler recover_note_command(NoteKeeper& keeper) {
    return [&keeper](const Json&, CommandReply reply) {
        std::optional<std::string> note = keeper.take_recovered();
        // A waiting empty note gives {"not": ""}; no waiting note gives null.
        reply.resolve(note ? Json{{"not", std::move(*note)}} : Json());
        wipe(note);
    };
}

}  // namespace kalemo
