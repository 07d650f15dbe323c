// Handles: never 0, never two alike, not handed out again after closing,
// safe from many threads, and objects outlive a close that races a use.
#include "common/HandleTable.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace k3 {
namespace {

TEST(HandleTable, ClosedHandlesAreNotHandedOutAgain) {
    HandleTable<int> table;
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        // The set insert must succeed every time, so a handle freed on an odd step is never handed
        // out again.
        const std::uint32_t h = table.add(std::make_shared<int>(i));
        ASSERT_NE(h, 0u);
        EXPECT_TRUE(seen.insert(h).second) << h;
        if (i % 2) {
            EXPECT_TRUE(table.remove(h));
        }
    }
    // Of 1000 adds, the 500 made on odd steps were removed.
    EXPECT_EQ(table.size(), 500u);
}

TEST(HandleTable, UnknownAndRemovedHandles) {
    HandleTable<int> table;
    const std::uint32_t h = table.add(std::make_shared<int>(42));
    EXPECT_EQ(*table.find(h), 42);
    // Zero, the next number and the largest value are all unknown: find yields an empty pointer
    // and remove returns false.
    for (std::uint32_t bad : {0u, h + 1, 0xFFFFFFFFu}) {
        EXPECT_FALSE(table.find(bad));
        EXPECT_FALSE(table.remove(bad));
    }
    // The pointer from find keeps the object alive after the remove; a second remove of the same
    // handle returns false.
    const std::shared_ptr<int> held = table.find(h);
    EXPECT_TRUE(table.remove(h));
    EXPECT_FALSE(table.remove(h));
    EXPECT_FALSE(table.find(h));
    EXPECT_EQ(*held, 42);   // a caller still using it keeps it alive
}

TEST(HandleTable, ManyThreadsGetDistinctHandles) {
    HandleTable<int> table;
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<std::uint32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::uint32_t h = table.add(std::make_shared<int>(t));
                got[t].push_back(h);
                // find must return this thread's own value; a handle shared by two objects would
                // return another thread's number.
                if (*table.find(h) != t) ADD_FAILURE() << "handle " << h << " names another thread's object";
                if (i % 3 == 0) table.remove(h);
            }
        });
    for (auto& th : threads) th.join();
    std::set<std::uint32_t> all;
    for (const auto& v : got) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), std::size_t{kThreads} * kEach);
    EXPECT_EQ(all.count(0), 0u);
}

} // namespace
} // namespace k3
