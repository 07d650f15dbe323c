// TEventStore: the events of the event-log service in an SQLite database,
// one row per event, indexed by date. Write-ahead logging lets a reader
// (the viewer, the sqlite3 shell) look while the service writes. Every value
// goes in as a bound parameter, never as SQL text.
//
//   CREATE TABLE events(id INTEGER PRIMARY KEY, date REAL NOT NULL,
//                       type INTEGER NOT NULL, sender TEXT NOT NULL,
//                       caption TEXT NOT NULL);
//   CREATE INDEX events_date ON events(date);
//
// `date` is the day number (days since 1899-12-30, local time) the service
// stamped when the event arrived; text is UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "korvan3/events/EventWire.h"

struct sqlite3;
struct sqlite3_stmt;

namespace k3::eventsd {

class TEventStore {
public:
    // Opens or creates the database (and its folder).
    explicit TEventStore(const std::filesystem::path& file);
    ~TEventStore();
    TEventStore(const TEventStore&) = delete;
    TEventStore& operator=(const TEventStore&) = delete;

    bool ok() const { return db_ != nullptr; }
    const std::string& error() const { return error_; }

    // All rows in one transaction: every one is stored, or none.
    bool insert(const std::vector<events::WireEvent>& batch);
    // Events with from <= date < to, in the order they arrived.
    std::vector<events::WireEvent> list(TDateTime from, TDateTime to);
    std::int64_t count();

    // <home>/Events/events.db
    static std::filesystem::path defaultPath();

private:
    struct DbClose { void operator()(sqlite3* db) const; };
    struct StmtFinalize { void operator()(sqlite3_stmt* s) const; };
    using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

    bool exec(const char* sql);
    Stmt prepare(const char* sql);
    void fail(const std::string& what);

    std::unique_ptr<sqlite3, DbClose> db_;
    Stmt insert_, list_, count_;
    std::string error_;
};

} // namespace k3::eventsd
