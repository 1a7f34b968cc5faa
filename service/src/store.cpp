#include "store.hpp"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>

namespace kalemo::service {
namespace {

// Written to the file's user_version. Raise it when the layout changes in a way that older code
// must not open.
constexpr int kSchemaVersion = 1;

// Runs at every opening, hence IF NOT EXISTS. That clause leaves an existing table as it is, so a
// column added here does not reach files that already have the table. AUTOINCREMENT keeps seq
// rising without reusing deleted numbers, which lets templates() sort by it for creation order.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS templates (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  brans TEXT NOT NULL,
  baslik TEXT NOT NULL,
  metin TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE IF NOT EXISTS copies (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  yol TEXT NOT NULL,
  delivered_words INTEGER NOT NULL,
  final_words INTEGER NOT NULL,
  changed_words INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS reports (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  wrong_word TEXT NOT NULL,
  right_word TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS feedback (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  tur TEXT NOT NULL,
  mesaj TEXT NOT NULL,
  iletisim TEXT NOT NULL,
  teknik INTEGER NOT NULL,
  teknik_bilgi TEXT NOT NULL
);
)sql";

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// One prepared statement for one run: there is no reset, so a second run needs a new object. Used
// as a temporary, it lives through the whole bind and step chain and is finalized at the
// semicolon. A parameter left unbound would be NULL.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        sqlite3_stmt* raw = nullptr;
        // On failure SQLite sets raw to null, so throwing before stmt_ takes ownership leaks
        // nothing.
        if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) fail();
        stmt_.reset(raw);
    }
    Statement& bind(const std::string& value) {
        // SQLite numbers parameters from 1, hence the increment before use. SQLITE_TRANSIENT makes
        // it copy the bytes, so a temporary string may be bound.
        check(sqlite3_bind_text(stmt_.get(), ++index_, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(long long value) {
        check(sqlite3_bind_int64(stmt_.get(), ++index_, value));
        return *this;
    }
    // True while a row is available.
    bool step() {
        // Statements without result rows do their work in this call and return false. Other
        // results, such as a lock that outlasts the busy timeout, throw.
        const int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail();
        return false;
    }
    std::string text(int column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
        // The text is fetched before its length, because column_bytes then reports the size of
        // that UTF-8 form. NULL becomes an empty string.
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column))) : std::string();
    }
    long long integer(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail();
    }
    [[noreturn]] void fail() { throw StoreError(sqlite3_errmsg(db_)); }

    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, StatementDeleter> stmt_;
    int index_ = 0;
};

void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied before the free, since SQLite owns the message buffer.
        std::string text = message ? message : "sqlite error";
        sqlite3_free(message);
        throw StoreError(text);
    }
}

// Sixteen hex digits of 4 random bits each, 64 bits in all; a draw of 10 gives 'a'. Should an id
// repeat, the UNIQUE constraint makes the insert throw.
std::string new_template_id() {
    std::random_device random;
    std::array<char, 17> id{};
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 16; ++i) id[i] = kHex[random() & 0xF];
    return std::string(id.data(), 16);
}

}  // namespace

Store::Store(const std::filesystem::path& file) {
    // SQLite takes UTF-8 names on every platform.
    const auto name = file.u8string();
    if (sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the error text and must be
        // closed, so the text is copied first.
        std::string text = db_ ? sqlite3_errmsg(db_) : "cannot open database";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(text);
    }
    sqlite3_busy_timeout(db_, 2000);
    // Runs ahead of BEGIN because SQLite cannot switch to WAL inside a transaction.
    exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    Statement version(db_, "PRAGMA user_version");
    version.step();
    const long long found = version.integer(0);
    // A new file reports 0 and passes, as does 1; a file at 2 is refused before its tables are
    // touched.
    if (found > kSchemaVersion) throw StoreError("database was written by a newer version");
    // Tables and version number are committed together, so an interrupted start cannot leave one
    // without the other.
    exec(db_, "BEGIN");
    exec(db_, kSchema);
    exec(db_, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    exec(db_, "COMMIT");
}

Store::~Store() { sqlite3_close(db_); }

// A key with no row keeps the default from Settings, so an empty table yields paylasim true and
// onay_soruldu false.
Settings Store::settings() {
    Settings s;
    Statement q(db_, "SELECT key, value FROM settings");
    while (q.step()) {
        const auto key = q.text(0);
        const auto value = q.text(1);
        if (key == "pilot") s.pilot = value;
        if (key == "paylasim") s.paylasim = value == "1";
        if (key == "onay_soruldu") s.onay_soruldu = value == "1";
    }
    return s;
}

void Store::save_settings(const std::string& pilot, bool paylasim) {
    // Takes the write lock at once. If that fails, it throws outside the try, where there is
    // nothing to roll back.
    exec(db_, "BEGIN IMMEDIATE");
    try {
        const char* sql =
            "INSERT INTO settings(key, value) VALUES(?, ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
        Statement(db_, sql).bind(std::string("pilot")).bind(pilot).step();
        Statement(db_, sql).bind(std::string("paylasim")).bind(std::string(paylasim ? "1" : "0")).step();
        // Any save marks the question as asked, whatever paylasim was chosen.
        Statement(db_, sql).bind(std::string("onay_soruldu")).bind(std::string("1")).step();
        exec(db_, "COMMIT");
    } catch (...) {
        // Calls SQLite directly because exec() could throw here and replace the error being passed
        // on.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Rows A1, B1, A2 with branches {B, A} come back as B1, A1, A2. Templates of a branch not listed
// are left out. Matches are moved from the first list, so branches should name each one once.
std::vector<Template> Store::templates(const std::vector<std::string>& branches) {
    std::vector<Template> all;
    Statement q(db_, "SELECT id, brans, baslik, metin FROM templates ORDER BY seq");
    while (q.step()) all.push_back({q.text(0), q.text(1), q.text(2), q.text(3)});
    std::vector<Template> ordered;
    ordered.reserve(all.size());
    for (const auto& branch : branches) {
        for (auto& t : all) {
            if (t.brans == branch) ordered.push_back(std::move(t));
        }
    }
    return ordered;
}

// For a new template the generated id is handed back through the id parameter. An update leaves
// seq alone, so the template keeps its place in the order.
bool Store::save_template(std::string& id, const std::string& brans, const std::string& baslik,
                          const std::string& metin) {
    if (id.empty()) {
        id = new_template_id();
        Statement(db_, "INSERT INTO templates(id, brans, baslik, metin) VALUES(?, ?, ?, ?)")
            .bind(id)
            .bind(brans)
            .bind(baslik)
            .bind(metin)
            .step();
        return true;
    }
    Statement(db_,
              "UPDATE templates SET brans = ?, baslik = ?, metin = ?, "
              "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?")
        .bind(brans)
        .bind(baslik)
        .bind(metin)
        .bind(id)
        .step();
    // SQLite counts rows matched by the WHERE, even when the new values equal the old, so saving
    // unchanged text still returns true.
    return sqlite3_changes(db_) > 0;
}

bool Store::delete_template(const std::string& id) {
    Statement(db_, "DELETE FROM templates WHERE id = ?").bind(id).step();
    return sqlite3_changes(db_) > 0;
}

void Store::add_copy(const CopyRecord& r) {
    Statement(db_, "INSERT INTO copies(yol, delivered_words, final_words, changed_words) VALUES(?, ?, ?, ?)")
        .bind(r.yol)
        .bind(r.delivered_words)
        .bind(r.final_words)
        .bind(r.changed_words)
        .step();
}

void Store::add_report(const std::string& wrong, const std::string& right) {
    Statement(db_, "INSERT INTO reports(wrong_word, right_word) VALUES(?, ?)").bind(wrong).bind(right).step();
}

void Store::add_feedback(const Feedback& f) {
    Statement(db_, "INSERT INTO feedback(tur, mesaj, iletisim, teknik, teknik_bilgi) VALUES(?, ?, ?, ?, ?)")
        .bind(f.tur)
        .bind(f.mesaj)
        .bind(f.iletisim)
        .bind(static_cast<long long>(f.teknik))
        .bind(f.teknik_bilgi)
        .step();
}

RecordCounts Store::counts() {
    RecordCounts c;
    // One statement reads all three counts from the same snapshot and yields one row even when the
    // tables are empty.
    Statement q(db_,
                "SELECT (SELECT count(*) FROM copies), (SELECT count(*) FROM reports), "
                "(SELECT count(*) FROM feedback)");
    q.step();
    c.copies = q.integer(0);
    c.reports = q.integer(1);
    c.feedback = q.integer(2);
    return c;
}

}  // namespace kalemo::service
