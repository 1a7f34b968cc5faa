/*
 * Runs the note journal on one thread of its own, fed by a queue of closures. The public calls
 * only queue a task; the journal itself, `started_` and `told_off_` are used by that thread alone,
 * so the mutex guards just the queue and the closing flag. Between tasks the thread sleeps until
 * the waiting note is due. The two command handlers at the end turn the page's arguments into such
 * calls.
 */
#include "core/journal_thread.hpp"

#include <stdexcept>
#include <utility>

namespace kalemo {

// `thread_` is declared last in the class, so the mutex, the queue and the journal exist before
// `run` starts using them.
JournalThread::JournalThread(JournalKeys& keys, JournalFile& file, EventSink& events, Clock clock)
    : journal_(keys, file), events_(events), clock_(std::move(clock)), thread_([this] { run(); }) {}

JournalThread::~JournalThread() { close(); }

// A task posted after closing began is dropped, since the thread may already have left its loop.
void JournalThread::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void JournalThread::settings(JournalSettings settings, std::function<void(Json)> answer) {
    post([this, settings, answer = std::move(answer)] {
        if (!started_) {
            started_ = true;
            journal_.start(settings, clock_());
        } else {
            // `start` reads the file and may make an offer, so it runs for the first settings
            // only.
            journal_.change_settings(settings);
        }
        tell_if_off();
        // An offer that still awaits the decision is given again to each later settings call. The
        // answer runs on the journal's thread.
        const auto& offer = journal_.offer();
        if (!offer) {
            answer(nullptr);
            return;
        }
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(offer->saved_at.time_since_epoch()).count();
        answer(Json{{"not", offer->note}, {"zaman", millis}});
    });
}

void JournalThread::decide(bool restore) {
    post([this, restore] { journal_.decide(restore); });
}

void JournalThread::changed(std::string untransferred) {
    post([this, note = std::move(untransferred)]() mutable { journal_.changed(std::move(note), clock_()); });
}

// Queued tasks still run before the thread ends, because `run` looks at the queue before the flag.
// A second call returns at once, which lets the destructor follow an explicit close.
void JournalThread::close() {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

// Reads only the atomic copy, so other threads may ask without touching the journal. Its initial
// -1 falls to the default case.
std::string JournalThread::recovery() const {
    switch (recovery_seen_.load()) {
        case static_cast<int>(NoteJournal::Recovery::on): return "acik";
        case static_cast<int>(NoteJournal::Recovery::switched_off): return "kapali";
        case static_cast<int>(NoteJournal::Recovery::no_key_store): return "anahtarlik-yok";
        default: return "baslamadi";
    }
}

void JournalThread::tell_if_off() {
    if (started_) recovery_seen_ = static_cast<int>(journal_.recovery());
    if (told_off_ || journal_.recovery() != NoteJournal::Recovery::no_key_store) return;
    told_off_ = true;
    events_.notify(std::string(journal_off_event), Json::object());
}

// The lock is released around each task and write, so `post` never waits for the disk or the key
// store.
void JournalThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (closing_) break;
        const std::optional<SystemTime> due = journal_.due();
        if (!due) {
            wake_.wait(lock);
            continue;
        }
        if (clock_() < *due) {
            // A new task wakes this wait early. With a write at 10.0 s and a change at 10.3 s the
            // note is due at 11.0 s; a change at 10.6 s replaces it without moving that time.
            wake_.wait_until(lock, *due);
            continue;
        }
        lock.unlock();
        journal_.write_due(clock_());
        tell_if_off();
        lock.lock();
    }
    lock.unlock();
    // At close the note waits for no spacing.
    journal_.write_due(clock_(), true);
}

CommandHandler journal_settings_command(std::function<JournalThread*()> journal, CommandError not_ready,
                                        JournalSettingsInForce in_force) {
    return [journal, not_ready, in_force](const Json& args, CommandReply reply) {
        JournalThread* thread = journal();
        if (!thread) {
            reply.reject(not_ready);
            return;
        }
        // An absent argument keeps its default: enabled, 12 hours. A value out of range throws
        // before anything is queued.
        JournalSettings settings;
        if (args.contains("acik")) settings.enabled = args.at("acik").get<bool>();
        if (args.contains("saat")) {
            const int hours = args.at("saat").get<int>();
            if (hours < journal_hours_min || hours > journal_hours_max)
                throw std::invalid_argument("saat " + std::to_string(journal_hours_min) + " ile " +
                                            std::to_string(journal_hours_max) + " arasında olmalı");
            settings.keep_for = std::chrono::hours(hours);
        }
        thread->settings(in_force(settings), std::move(reply.resolve));
    };
}

CommandHandler journal_decision_command(std::function<JournalThread*()> journal, CommandError not_ready) {
    return [journal, not_ready](const Json& args, CommandReply reply) {
        JournalThread* thread = journal();
        if (!thread) {
            reply.reject(not_ready);
            return;
        }
        thread->decide(args.at("geri").get<bool>());
        // Resolves once the decision is queued, not once it is carried out.
        reply.resolve(nullptr);
    };
}

}  // namespace kalemo
