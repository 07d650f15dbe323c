// 16 threads raise events as fast as they can through the program's logger
// (bounded queue, one sender thread, TCP on loopback) into the real
// event-log service, which stamps them and stores them in SQLite. Measured
// from the first event raised until the last one is in the database. As the
// baseline, one process makes the same number of plain SQLite inserts (one
// prepared statement, one transaction per insert, the same schema and write-
// ahead log) into a database on the same disk. Prints both rates and the
// ratio, the time the raising threads spent in AddEvent, and the batch-of-
// one-transaction rate for reference.
//
//   events_bench [threads] [events per thread]
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/DateTime.h"
#include "eventsd/EventStore.h"
#include "eventsd/testing/EventServiceProcess.h"
#include "korvan3/events/TCPEventLogger.h"
#include "platform/ProgramFolder.h"
#include "testsupport/TempDir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct PipelineResult {
    double seconds = 0;
    double raiseSeconds = 0;   // summed over the threads
    std::uint64_t dropped = 0;
    std::int64_t stored = 0;
};

PipelineResult pipelineRun(const fs::path& home, int threads, int perThread) {
    k3::testing::EventServiceProcess service(home);
    if (!service.start()) {
        std::fprintf(stderr, "the service did not start: %s\n", service.error().c_str());
        std::exit(1);
    }
    k3::TTCPEventLogger::Options options;
    options.queueCapacity = static_cast<std::size_t>(threads) * perThread;   // measure speed, not drops
    k3::TTCPEventLogger logger("127.0.0.1", service.port(), options);
    k3::eventsd::TEventStore db(home / "Events/events.db");   // a second connection, reading
    const std::int64_t total = static_cast<std::int64_t>(threads) * perThread;

    std::atomic<std::int64_t> raiseNs{0};
    std::vector<std::thread> raisers;
    const auto t0 = Clock::now();
    for (int t = 0; t < threads; ++t)
        raisers.emplace_back([&, t] {
            const std::string sender = "Bench Cam" + std::to_string(t + 1);
            const auto r0 = Clock::now();
            for (int i = 0; i < perThread; ++i) logger.AddEvent(i % 2 ? 3 : 2, sender, "Record type = 3");
            raiseNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - r0).count();
        });
    for (auto& r : raisers) r.join();
    PipelineResult result;
    while ((result.stored = db.count()) < total && Clock::now() - t0 < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    result.seconds = seconds(Clock::now() - t0);
    result.raiseSeconds = static_cast<double>(raiseNs.load()) / 1e9;
    result.dropped = logger.droppedCount();
    logger.Close(1000);
    service.stop();
    return result;
}

// Plain inserts: a commit per row, or one commit for all.
double plainRun(const fs::path& file, std::int64_t total, bool oneTransaction) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::exit(1);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE events(id INTEGER PRIMARY KEY, date REAL NOT NULL, type INTEGER NOT NULL,"
                 " sender TEXT NOT NULL, caption TEXT NOT NULL); CREATE INDEX events_date ON events(date)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO events(date, type, sender, caption) VALUES(?1, ?2, ?3, ?4)", -1, &s, nullptr);
    const auto t0 = Clock::now();
    if (oneTransaction) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (std::int64_t i = 0; i < total; ++i) {
        const std::string sender = "Bench Cam" + std::to_string(i % 16 + 1);
        sqlite3_bind_double(s, 1, k3::now());
        sqlite3_bind_int(s, 2, i % 2 ? 3 : 2);
        sqlite3_bind_text(s, 3, sender.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, "Record type = 3", -1, SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE) std::exit(1);
        sqlite3_reset(s);
    }
    if (oneTransaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double sec = seconds(Clock::now() - t0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return sec;
}

} // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 16;
    const int perThread = argc > 2 ? std::atoi(argv[2]) : 5000;
    const std::int64_t total = static_cast<std::int64_t>(threads) * perThread;
    k3::testing::TempDir home("k3evbench");
    k3::platform::setProgramFolder(home.path());

    const PipelineResult p = pipelineRun(home.path(), threads, perThread);
    const double plain = plainRun(home / "plain.db", total, false);
    const double batch = plainRun(home / "batch.db", total, true);

    const double pipeRate = static_cast<double>(p.stored) / p.seconds;
    const double plainRate = static_cast<double>(total) / plain;
    std::printf("events: %d threads x %d = %lld\n", threads, perThread, static_cast<long long>(total));
    std::printf("logger -> service -> SQLite: %lld stored in %.3f s = %.0f events/s (dropped %llu)\n",
                static_cast<long long>(p.stored), p.seconds, pipeRate, static_cast<unsigned long long>(p.dropped));
    std::printf("  raising threads: %.2f us per AddEvent on average\n", p.raiseSeconds * 1e6 / static_cast<double>(total));
    std::printf("plain SQLite, one insert per transaction: %.3f s = %.0f events/s\n", plain, plainRate);
    std::printf("plain SQLite, all in one transaction:     %.3f s = %.0f events/s\n", batch,
                static_cast<double>(total) / batch);
    std::printf("ratio (logger pipeline / plain inserts): %.2f\n", pipeRate / plainRate);
    return p.stored == total ? 0 : 1;
}
