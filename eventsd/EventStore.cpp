/*
 * Keeps the service's events in an SQLite file. The constructor opens or creates the file and its
 * folder, turns on write-ahead logging, creates the table and its date index, then prepares three
 * persistent statements that insert, list and count reuse for the object's whole life. Any failure
 * there leaves db_ empty, so ok() is false and each later call returns at once: insert false, list
 * an empty vector, count -1. fail and exec keep the reason in error_. The destructor finalizes the
 * statements before db_ closes the database.
 */
#include "eventsd/EventStore.h"

#include <sqlite3.h>

#include "platform/ProgramFolder.h"

namespace k3::eventsd {

void TEventStore::DbClose::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void TEventStore::StmtFinalize::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

std::filesystem::path TEventStore::defaultPath() { return platform::programFolder() / "Events" / "events.db"; }

TEventStore::TEventStore(const std::filesystem::path& file) {
    std::error_code ec;
    // The folder is made quietly; if that fails, the open below fails too and reports it.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    // SQLite can hand back a handle even when the open fails, so it is kept until fail() has read
    // its message, then released.
    db_.reset(raw);
    if (rc != SQLITE_OK) {
        fail("cannot open " + file.string());
        db_.reset();
        return;
    }
    // While another connection holds a lock, a call retries for up to 2000 ms before it gives up
    // as busy.
    sqlite3_busy_timeout(db_.get(), 2000);
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") ||
        !exec("CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, date REAL NOT NULL, type INTEGER NOT NULL,"
              " sender TEXT NOT NULL, caption TEXT NOT NULL)") ||
        !exec("CREATE INDEX IF NOT EXISTS events_date ON events(date)")) {
        db_.reset();
        return;
    }
    insert_ = prepare("INSERT INTO events(date, type, sender, caption) VALUES(?1, ?2, ?3, ?4)");
    // ORDER BY id, the insertion order, returns one day's events in arrival order even when two
    // dates are equal.
    list_ = prepare("SELECT type, sender, date, caption FROM events WHERE date >= ?1 AND date < ?2 ORDER BY id");
    count_ = prepare("SELECT count(*) FROM events");
    if (!insert_ || !list_ || !count_) db_.reset();
}

TEventStore::~TEventStore() {
    // Statements go before the database.
    insert_.reset();
    list_.reset();
    count_.reset();
}

void TEventStore::fail(const std::string& what) {
    error_ = what;
    if (db_) error_ += std::string(": ") + sqlite3_errmsg(db_.get());
}

bool TEventStore::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    error_ = std::string(sql) + ": " + (msg ? msg : "error");
    sqlite3_free(msg);
    return false;
}

TEventStore::Stmt TEventStore::prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        fail(sql);
        sqlite3_finalize(s);
        return nullptr;
    }
    return Stmt(s);
}

bool TEventStore::insert(const std::vector<events::WireEvent>& batch) {
    if (!db_) return false;
    if (batch.empty()) return true;
    // BEGIN IMMEDIATE takes the write lock first, so a busy database fails here, before any row is
    // bound.
    if (!exec("BEGIN IMMEDIATE")) return false;
    sqlite3_stmt* s = insert_.get();
    for (const auto& e : batch) {
        sqlite3_bind_double(s, 1, e.date);
        sqlite3_bind_int(s, 2, e.type);
        // SQLITE_TRANSIENT makes SQLite copy the text, and the explicit length keeps any zero
        // bytes in it.
        sqlite3_bind_text(s, 3, e.sender.data(), static_cast<int>(e.sender.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, e.caption.data(), static_cast<int>(e.caption.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(s);
        // The reset comes before the rc check, so the statement is ready for the next row or call
        // on both paths.
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) {
            fail("insert");
            exec("ROLLBACK");
            return false;
        }
    }
    if (exec("COMMIT")) return true;
    // A failed COMMIT can leave the transaction open; the rollback ends it so the next BEGIN can
    // start.
    exec("ROLLBACK");
    return false;
}

std::vector<events::WireEvent> TEventStore::list(TDateTime from, TDateTime to) {
    std::vector<events::WireEvent> out;
    if (!db_) return out;
    sqlite3_stmt* s = list_.get();
    sqlite3_bind_double(s, 1, from);
    sqlite3_bind_double(s, 2, to);
    auto text = [s](int col) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        // The byte count keeps any zero bytes in the text; a NULL column gives an empty string.
        return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
    };
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        out.push_back({sqlite3_column_int(s, 0), text(1), sqlite3_column_double(s, 2), text(3)});
    if (rc != SQLITE_DONE) fail("list");
    sqlite3_reset(s);
    return out;
}

std::int64_t TEventStore::count() {
    // -1 stands for either no database or a step that returned no row.
    if (!db_) return -1;
    sqlite3_stmt* s = count_.get();
    std::int64_t n = -1;
    if (sqlite3_step(s) == SQLITE_ROW) n = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    return n;
}

} // namespace k3::eventsd
