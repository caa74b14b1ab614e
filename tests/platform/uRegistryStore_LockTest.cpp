#include "platform/uRegistryStore_Lock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using cvn::regstore::TTreeLock;

namespace {

/// Two numbers a writer keeps equal; a reader that sees them differ read while a writer was in.
struct TPair
{
    std::uint64_t a = 0;
    std::uint64_t b = 0;
};

} // namespace

TEST(TTreeLock, ReadersNeverSeeAWriterHalfWayWhateverTheThreadCount)
{
    // Up to more threads than the lock has counters, so that some threads share one.
    for (const int readers : {1, 4, 70}) {
        SCOPED_TRACE(readers);
        TTreeLock lock;
        TPair pair;
        std::atomic<bool> stop{false};
        std::atomic<long> mismatches{0};
        std::atomic<long> reads{0};
        std::atomic<int> inside{0};
        std::atomic<bool> overlap{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < readers; ++t) {
            threads.emplace_back([&] {
                while (!stop.load(std::memory_order_relaxed)) {
                    std::shared_lock guard(lock);
                    inside.fetch_add(1);
                    if (pair.a != pair.b)
                        ++mismatches;
                    inside.fetch_sub(1);
                    ++reads;
                }
            });
        }
        std::thread writer([&] {
            for (int round = 0; round < 1000; ++round) {
                std::unique_lock guard(lock);
                if (inside.load() != 0)
                    overlap = true;
                ++pair.a;
                std::this_thread::yield(); // give a reader that slipped in the time to see the halves differ
                ++pair.b;
            }
            stop = true;
        });
        writer.join();
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(mismatches.load(), 0);
        EXPECT_FALSE(overlap.load()) << "a reader was inside while the writer held the lock";
        EXPECT_EQ(pair.a, 1000u);
        EXPECT_EQ(pair.b, 1000u);
    }
}

TEST(TTreeLock, WritersExcludeEachOther)
{
    TTreeLock lock;
    std::uint64_t counter = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                std::unique_lock guard(lock);
                const std::uint64_t was = counter;
                counter = was + 1;
            }
        });
    }
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(counter, 30000u);
}

TEST(TTreeLock, AWaitingWriterGoesBeforeNewReaders)
{
    // Readers that keep the lock taken without a pause between them: the writer still gets in, and a
    // reader that comes after the writer announced itself waits for it.
    TTreeLock lock;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                std::shared_lock guard(lock);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int round = 0; round < 20; ++round) {
        std::unique_lock guard(lock);
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();

    // A reader that is held back by a writer enters once the writer has left.
    std::unique_lock writer(lock);
    std::atomic<bool> entered{false};
    std::thread late([&] {
        std::shared_lock guard(lock);
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    writer.unlock();
    late.join();
    EXPECT_TRUE(entered.load());
}
