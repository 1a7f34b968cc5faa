/*
 * Keeps the latest untransferred note as one sealed file and offers it back at the next start.
 * `start` reads the old entry; `changed` only parks a note in memory, and `write_due` seals and
 * writes it when `due` allows. While an offer is undecided, nothing is written over its entry.
 * `handle_` and `key_` belong together: they are set by `start` or the first write, reused by
 * later writes, and dropped when the entry is removed.
 */
#include "core/note_journal.hpp"

#include <sodium.h>

#include <cstdint>
#include <stdexcept>

namespace kalemo {

namespace {

constexpr std::string_view entry_magic = "KLMNOT01";
constexpr std::size_t nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tag_size = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// `sodium_init` may be called repeatedly; it returns 1 when already initialised, so only a
// negative result is a failure.
void ensure_sodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium baslatilamadi");
}

// Lowest byte first on every machine: 300 in 4 bytes is 2c 01 00 00.
void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The caller must have checked that the bytes exist. The cast to `unsigned char` stops bytes from
// 0x80 up from being sign-extended into the higher ones.
std::uint64_t get_le(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

// Where the nonce starts, or nothing when the header does not hold together.
std::optional<std::size_t> nonce_offset(std::string_view entry) {
    if (entry.size() < entry_magic.size() + 4 || entry.substr(0, entry_magic.size()) != entry_magic) return {};
    const std::uint64_t handle_size = get_le(entry, entry_magic.size(), 4);
    // A 20-byte handle puts the nonce at 8 + 4 + 20 + 8 = 40, so the entry needs at least 40 + 24
    // + 16 = 80 bytes, which is an empty note.
    const std::size_t offset = entry_magic.size() + 4 + handle_size + 8;
    if (handle_size > 64 * 1024 || entry.size() < offset + nonce_size + tag_size) return {};
    return offset;
}

// `clear` alone would leave the text in the buffer; `sodium_memzero` is not optimised away.
void wipe(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

}  // namespace

JournalKey JournalKey::random() {
    ensure_sodium();
    JournalKey key;
    randombytes_buf(key.bytes_.data(), key.bytes_.size());
    return key;
}

// Declaring the copy operations leaves the class without moves, so `std::move` on a key copies it
// and the source is wiped by its own destructor.
JournalKey::JournalKey(const JournalKey& other) : bytes_(other.bytes_) {}
JournalKey& JournalKey::operator=(const JournalKey& other) {
    bytes_ = other.bytes_;
    return *this;
}
JournalKey::~JournalKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

std::string seal_entry(const JournalKey& key, std::string_view handle, SystemTime saved_at, std::string_view note) {
    ensure_sodium();
    std::string entry(entry_magic);
    put_le(entry, handle.size(), 4);
    entry.append(handle);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(saved_at.time_since_epoch()).count();
    put_le(entry, static_cast<std::uint64_t>(millis), 8);
    const std::size_t header_size = entry.size();

    unsigned char nonce[nonce_size];
    // One key seals many entries, so each needs a fresh nonce; reusing one would break the
    // encryption.
    randombytes_buf(nonce, sizeof nonce);
    entry.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
    // The resize comes before any pointer into the entry is taken, since it may move the buffer.
    entry.resize(header_size + nonce_size + note.size() + tag_size);
    auto* sealed = reinterpret_cast<unsigned char*>(entry.data() + header_size + nonce_size);
    unsigned long long sealed_size = 0;
    // The header goes in as additional data: a changed handle or time makes `open_entry` fail,
    // though both stay readable without the key.
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed, &sealed_size, reinterpret_cast<const unsigned char*>(note.data()),
                                               note.size(), reinterpret_cast<const unsigned char*>(entry.data()),
                                               header_size, nullptr, nonce, key.data());
    return entry;
}

// Needs no key, so `start` can find the key and judge the age first. The values are authenticated
// only once `open_entry` succeeds.
std::optional<EntryHeader> read_entry_header(std::string_view entry) {
    if (!nonce_offset(entry)) return {};
    const std::size_t handle_size = get_le(entry, entry_magic.size(), 4);
    const auto millis = static_cast<std::int64_t>(get_le(entry, entry_magic.size() + 4 + handle_size, 8));
    return EntryHeader{std::string(entry.substr(entry_magic.size() + 4, handle_size)),
                       SystemTime(std::chrono::milliseconds(millis))};
}

std::optional<std::string> open_entry(const JournalKey& key, std::string_view entry) {
    ensure_sodium();
    const auto offset = nonce_offset(entry);
    if (!offset) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry.data());
    // `nonce_offset` has ensured room for the tag, so neither this subtraction nor the next can
    // wrap.
    const std::size_t sealed_size = entry.size() - *offset - nonce_size;
    std::string note(sealed_size - tag_size, '\0');
    unsigned long long note_size = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(note.data()), &note_size, nullptr,
                                                   bytes + *offset + nonce_size, sealed_size, bytes, *offset,
                                                   bytes + *offset, key.data()) != 0)
        return {};
    return note;
}

NoteJournal::NoteJournal(JournalKeys& keys, JournalFile& file) : keys_(keys), file_(file) {}

NoteJournal::~NoteJournal() {
    if (waiting_) wipe(*waiting_);
    if (offer_) wipe(offer_->note);
}

void NoteJournal::start(JournalSettings settings, SystemTime now) {
    if (started_) return;
    started_ = true;
    settings_ = settings;
    const std::optional<std::string> entry = file_.read();
    if (!entry) {
        // Asked even without an entry, so that an unreachable key store is known before the first
        // note arrives.
        if (settings_.enabled && !keys_.reachable()) recovery_ = Recovery::no_key_store;
        return;
    }
    const std::optional<EntryHeader> header = read_entry_header(*entry);
    if (!header) {
        file_.remove();
        return;
    }
    // Set before the checks because `remove_entry` does nothing without a handle. With 12 hours,
    // an entry exactly 12 hours old is still offered; anything older is removed.
    handle_ = header->handle;
    // Removed unread: an entry kept while the journal is off, or older than one shift.
    if (!settings_.enabled || now - header->saved_at > settings_.keep_for) {
        remove_entry();
        return;
    }
    std::optional<JournalKey> key = keys_.find(header->handle);
    if (!key) {
        // A key store that does not answer now may answer at the next start; the entry waits for
        // it until it expires. A key store that answers without the key can never open it.
        if (keys_.reachable()) remove_entry();
        else {
            // Without the handle this run cannot remove the entry or forget its key by way of
            // `remove_entry`, and the recovery state makes `changed` drop new notes instead of
            // writing over it.
            handle_.reset();
            recovery_ = Recovery::no_key_store;
        }
        return;
    }
    std::optional<std::string> note = open_entry(*key, *entry);
    key_ = std::move(key);
    if (!note || note->empty()) {
        remove_entry();
        return;
    }
    offer_ = Offer{std::move(*note), header->saved_at};
}

void NoteJournal::change_settings(JournalSettings settings) {
    settings_ = settings;
    if (settings_.enabled) return;
    if (offer_) wipe(offer_->note);
    offer_.reset();
    if (waiting_) wipe(*waiting_);
    waiting_.reset();
    remove_entry();
    // Needed besides `remove_entry`, which skips the file when no handle is held, as after a start
    // with an unreachable key store.
    file_.remove();
}

void NoteJournal::decide(bool restore) {
    if (!offer_) return;
    wipe(offer_->note);
    offer_.reset();
    // Restored: the page sends the note it now holds, the restored one included; what it sent
    // before the answer would write over the entry without it.
    if (restore) {
        waiting_.reset();
        return;
    }
    remove_entry();
    // An empty note that arrived during the offer has nothing left to remove; kept, it would be
    // sealed and written as an empty entry.
    if (waiting_ && waiting_->empty()) waiting_.reset();
}

void NoteJournal::changed(std::string untransferred, SystemTime now) {
    (void)now;
    if (!started_ || !settings_.enabled || recovery_ == Recovery::no_key_store) {
        wipe(untransferred);
        return;
    }
    if (waiting_) wipe(*waiting_);
    // During an offer an empty note is parked like any other, because removing the entry here
    // would decide for the physician.
    if (!offer_ && untransferred.empty()) {
        waiting_.reset();
        remove_entry();
        return;
    }
    waiting_ = std::move(untransferred);
}

std::optional<SystemTime> NoteJournal::due() const {
    // An undecided offer holds back even the write at close. With no earlier write the epoch is
    // returned, which is already past, so the first note is written at once.
    if (!waiting_ || offer_) return {};
    if (!last_write_) return SystemTime{};
    return *last_write_ + journal_write_spacing;
}

void NoteJournal::write_due(SystemTime now, bool now_regardless) {
    const std::optional<SystemTime> at = due();
    if (!at || (!now_regardless && now < *at)) return;
    std::string note = std::move(*waiting_);
    waiting_.reset();
    write(note, now);
    wipe(note);
}

void NoteJournal::write(const std::string& note, SystemTime now) {
    // True for the first write without a recovered entry and again after each removal; otherwise
    // the key and handle at hand are reused.
    if (!key_ || !handle_) {
        JournalKey key = JournalKey::random();
        std::optional<std::string> handle = keys_.keep(key);
        if (!handle) {
            give_up_key_store();
            return;
        }
        key_ = std::move(key);
        handle_ = std::move(handle);
    }
    std::string entry = seal_entry(*key_, *handle_, now, note);
    // Only a successful write moves the spacing on.
    if (file_.replace(entry)) last_write_ = now;
}

// The key goes first: once the file is gone, so is any way to open a copy of it.
void NoteJournal::remove_entry() {
    if (!handle_) return;
    keys_.forget(*handle_);
    file_.remove();
    // Dropping both makes the next write create a new key, as the old one has been forgotten.
    handle_.reset();
    key_.reset();
}

// From here on `changed` wipes each note it is given, so nothing more becomes due.
void NoteJournal::give_up_key_store() {
    recovery_ = Recovery::no_key_store;
    if (waiting_) wipe(*waiting_);
    waiting_.reset();
}

}  // namespace kalemo
