// The service's SQLite store: rows by day (from inclusive, to exclusive) in
// arrival order, text kept as data whatever it holds, all-or-nothing batches.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "eventsd/EventStore.h"
#include "testsupport/TempDir.h"

namespace k3::eventsd {
namespace {

TEST(EventStore, StoresTextAsDataAndListsByDay) {
    k3::testing::TempDir dir("k3store");
    const auto file = dir / "Events/events.db";
    {
        TEventStore store(file);
        ASSERT_TRUE(store.ok()) << store.error();
        const std::string hostile = "x'); DROP TABLE events; --";
        ASSERT_TRUE(store.insert({{2, "Srv Cam", 45000.999, "Record type = 1"},
                                  {16, hostile, 45001.0, "C:\\a\xC2\xA4" "b"},
                                  {3, "Srv Cam", 45000.25, ""},
                                  {1, "SYSTEM", 45002.0, ""}}));
        EXPECT_EQ(store.count(), 4);
        const auto day = store.list(45000.0, 45001.0);
        ASSERT_EQ(day.size(), 2u);
        EXPECT_EQ(day[0].type, 2);   // arrival order, not time order
        EXPECT_EQ(day[1].type, 3);
        const auto next = store.list(45001.0, 45002.0);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].sender, hostile);
        EXPECT_EQ(next[0].caption, "C:\\a\xC2\xA4" "b");
        EXPECT_TRUE(store.list(45003.0, 45002.0).empty());
    }
    // Written ahead: another reader sees the rows while nothing is checkpointed.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST(EventStore, AFolderThatCannotHoldTheDatabaseIsReported) {
    k3::testing::TempDir dir("k3store");
    std::ofstream(dir / "Events") << "a file where the folder should be";
    TEventStore store(dir / "Events/events.db");
    EXPECT_FALSE(store.ok());
    EXPECT_FALSE(store.error().empty());
    EXPECT_FALSE(store.insert({{0, "SYSTEM", 1.0, ""}}));
}

} // namespace
} // namespace k3::eventsd
