#pragma once
// The journal of the untransferred note: what the page has not yet transferred, kept on disk so that
// a crash, a forced restart or a power cut loses nothing. Never in the clear: each entry is sealed
// (XChaCha20-Poly1305) with a random key that only this user on this machine can unwrap (the OS key
// store), it lives at most `keep_for`, and it is gone once the note is transferred, cleared or empty.
// Not thread-safe: one thread drives it (see journal_thread.hpp).
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kalemo {

using SystemTime = std::chrono::system_clock::time_point;

struct JournalSettings {
    bool enabled = true;
    std::chrono::hours keep_for{12};
};

// The hours an entry may be kept, alike for the physician's setting and the institution's policy:
// at most three days (a weekend), the journal being short-lived.
inline constexpr int journal_hours_min = 1;
inline constexpr int journal_hours_max = 72;

// A journal key, wiped from memory when it goes.
class JournalKey {
public:
    static constexpr std::size_t size = 32;
    static JournalKey random();
    JournalKey() = default;
    JournalKey(const JournalKey& other);
    JournalKey& operator=(const JournalKey& other);
    ~JournalKey();
    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }

private:
    std::array<unsigned char, size> bytes_{};
};

// The user's key store on this machine (the Secret Service, DPAPI). A handle is what an entry keeps
// in its header to find its key again; it reveals nothing of the key.
class JournalKeys {
public:
    virtual ~JournalKeys() = default;
    // Wraps or stores the key; nothing when no key store is reachable.
    virtual std::optional<std::string> keep(const JournalKey& key) = 0;
    virtual std::optional<JournalKey> find(std::string_view handle) = 0;
    // Whether the key store answers at all (a missing key then means the entry can never be opened).
    virtual bool reachable() = 0;
    // The key of a removed entry, so that a copy of the file left on the disk cannot be opened.
    virtual void forget(std::string_view handle) = 0;
};

// The one file the journal lives in.
class JournalFile {
public:
    virtual ~JournalFile() = default;
    virtual std::optional<std::string> read() = 0;
    // Replaces the file atomically (a complete old or new entry after a power cut), readable by the
    // owner only; false when it could not.
    virtual bool replace(std::string_view bytes) = 0;
    virtual void remove() = 0;
};

// The entry's format: magic, handle length (u32 LE), handle, saved-at in Unix milliseconds (i64 LE),
// nonce, then the sealed note. Everything before the nonce is authenticated with it.
struct EntryHeader {
    std::string handle;
    SystemTime saved_at;
};
std::string seal_entry(const JournalKey& key, std::string_view handle, SystemTime saved_at, std::string_view note);
std::optional<EntryHeader> read_entry_header(std::string_view entry);
// The note, or nothing when the entry was not sealed with this key or has been altered.
std::optional<std::string> open_entry(const JournalKey& key, std::string_view entry);

// At most one write a second; a close writes at once.
inline constexpr std::chrono::milliseconds journal_write_spacing{1000};

class NoteJournal {
public:
    enum class Recovery { on, switched_off, no_key_store };
    struct Offer {
        std::string note;
        SystemTime saved_at;
    };

    NoteJournal(JournalKeys& keys, JournalFile& file);
    ~NoteJournal();

    // Once, at start: an entry that is older than `keep_for`, unreadable, or kept while the journal
    // is off is removed unread; a live one is opened and offered until `decide`. Until then nothing
    // is written over it.
    void start(JournalSettings settings, SystemTime now);
    void change_settings(JournalSettings settings);
    Recovery recovery() const { return settings_.enabled ? recovery_ : Recovery::switched_off; }
    const std::optional<Offer>& offer() const { return offer_; }

    // The physician restored the offered note into the editor (its next change is written) or
    // deleted it.
    void decide(bool restore);

    // The page's untransferred note ("" when it has none, which removes the entry at once).
    void changed(std::string untransferred, SystemTime now);
    // When the waiting note is due to be written; nothing when none waits.
    std::optional<SystemTime> due() const;
    // Writes the waiting note if it is due (or at once when `now_regardless`, at close).
    void write_due(SystemTime now, bool now_regardless = false);

private:
    void write(const std::string& note, SystemTime now);
    void remove_entry();
    void give_up_key_store();

    JournalKeys& keys_;
    JournalFile& file_;
    JournalSettings settings_;
    bool started_ = false;
    Recovery recovery_ = Recovery::on;
    std::optional<Offer> offer_;
    // The entry on disk and its key, kept for the rest of the run.
    std::optional<std::string> handle_;
    std::optional<JournalKey> key_;
    std::optional<std::string> waiting_;
    std::optional<SystemTime> last_write_;
};

}  // namespace kalemo
