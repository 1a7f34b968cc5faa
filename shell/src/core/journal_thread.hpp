#pragma once
// The journal on a thread of its own, so that the key store's calls and the disk never hold up the
// window; and the page's commands for it:
//   `not_gunlugu` {acik, saat}: the physician's setting; the first call starts the journal. Resolves
//       with the entry offered back, {"not": markup, "zaman": saved-at in Unix ms}, or null.
//   `not_gunlugu_karar` {geri}: the physician restored (true) or deleted (false) the offered entry.
// The page hears `not-gunlugu-kapali` once when no key store can keep the journal's key.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/command_table.hpp"
#include "core/note_journal.hpp"

namespace kalemo {

inline constexpr std::string_view journal_off_event = "not-gunlugu-kapali";

class JournalThread {
public:
    using Clock = std::function<SystemTime()>;
    JournalThread(JournalKeys& keys, JournalFile& file, EventSink& events,
                  Clock clock = [] { return std::chrono::system_clock::now(); });
    // Closes.
    ~JournalThread();
    JournalThread(const JournalThread&) = delete;
    JournalThread& operator=(const JournalThread&) = delete;

    // The first call starts the journal with the settings, later ones change them; `answer` gets the
    // entry offered back (or null) once the start is done.
    void settings(JournalSettings settings, std::function<void(Json)> answer);
    void decide(bool restore);
    void changed(std::string untransferred);
    // Writes what waits at once and ends the thread; later calls do nothing.
    void close();
    // As last seen on the journal's thread ("acik", "kapali", "anahtarlik-yok"; "baslamadi" before
    // the page's first settings), for the support bundle.
    std::string recovery() const;

private:
    void post(std::function<void()> task);
    void run();
    void tell_if_off();

    NoteJournal journal_;
    EventSink& events_;
    Clock clock_;
    bool started_ = false;
    bool told_off_ = false;
    std::atomic<int> recovery_seen_{-1};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::thread thread_;
};

// The handlers of `not_gunlugu` and `not_gunlugu_karar`; `journal` gives the journal once it
// exists, and the commands reject with `not_ready` until then. `in_force` turns the page's settings
// into those the journal follows (the institution's policy wins).
using JournalSettingsInForce = std::function<JournalSettings(JournalSettings)>;
CommandHandler journal_settings_command(std::function<JournalThread*()> journal, CommandError not_ready,
                                        JournalSettingsInForce in_force = [](JournalSettings chosen) { return chosen; });
CommandHandler journal_decision_command(std::function<JournalThread*()> journal, CommandError not_ready);

}  // namespace kalemo
