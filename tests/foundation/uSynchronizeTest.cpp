/*
 * Checks Synchronize, which runs a callable in the main thread for a worker and returns to the
 * worker only after the callable is done. Exceptions thrown by the callable come back to the
 * worker. WaitPumping and PumpOneMessage let the main thread process queued events while it waits,
 * so the fixture tests wait with WaitPumping and join the workers only afterwards. The fixture
 * makes a QCoreApplication for the suite. The last test runs without one and shows calls then run
 * in each caller's own thread, still one at a time.
 */
#include "foundation/uSynchronize.h"

#include "platform/uCvnException.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace cvn;

namespace {

/// Tests that need the main thread's event loop make the application object for their suite.
class TSynchronizeWithApp : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // An application object that already exists is reused, and then s_app stays empty.
        if (!QCoreApplication::instance())
            s_app = std::make_unique<QCoreApplication>(s_argc, s_argv);
    }
    // Only the object this fixture made is destroyed, so the suite without an application can run
    // afterwards.
    static void TearDownTestSuite() { s_app.reset(); }

    // These are static because QCoreApplication keeps referring to argc and argv for as long as it
    // lives.
    static inline int s_argc = 1;
    static inline char s_name[] = "test_foundation";
    static inline char* s_argv[] = {s_name, nullptr};
    static inline std::unique_ptr<QCoreApplication> s_app;
};

TEST_F(TSynchronizeWithApp, WorkerCallRunsInTheMainThreadAndWaitsForIt)
{
    std::atomic<bool> returned{false};
    bool ranInMain = false;
    bool workerWaited = false;
    std::thread worker([&] {
        Synchronize([&] {
            ranInMain = IsMainThread();
            // If the callable still sees returned as false, the worker was blocked in Synchronize
            // while the callable ran.
            workerWaited = !returned.load();
        });
        returned = true;
    });
    // The main thread pumps events here so the queued call can run. Joining first would leave it
    // unserved.
    EXPECT_TRUE(WaitPumping([&] { return returned.load(); }, 5000));
    worker.join();
    EXPECT_TRUE(ranInMain);
    EXPECT_TRUE(workerWaited);
    // This is a control check: IsMainThread must be false in another thread.
    EXPECT_FALSE([] {
        bool inWorker = true;
        std::thread t([&] { inWorker = IsMainThread(); });
        t.join();
        return inWorker;
    }());
}

TEST_F(TSynchronizeWithApp, MainThreadCallRunsAtOnce)
{
    int ran = 0;
    // From the main thread the callable runs at once, with no pumping needed.
    Synchronize([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    Synchronize({}); // nothing to run is no error
}

TEST_F(TSynchronizeWithApp, ExceptionComesBackToTheWorker)
{
    std::atomic<bool> done{false};
    QString caught;
    std::thread worker([&] {
        try {
            // The exception is thrown in the main thread and caught in the worker.
            Synchronize([] { throw ECvnException(QStringLiteral("handler failed")); });
        } catch (const ECvnException& e) {
            caught = e.Message();
        }
        done = true;
    });
    EXPECT_TRUE(WaitPumping([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(caught, QStringLiteral("handler failed"));
}

// Exceptions made in the main thread and caught, read and destroyed in the workers, many at once:
// the race checker (tsan preset) sees every hand-over, and each worker gets its own message.
TEST_F(TSynchronizeWithApp, ExceptionsOfManyWorkersComeBackWhole)
{
    constexpr int Workers = 6;
    constexpr int Calls = 60;
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Workers; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < Calls; ++i) {
                const QString expected = QStringLiteral("worker %1 call %2").arg(t).arg(i);
                try {
                    Synchronize([&] { throw ECvnException(expected); });
                    // Reaching this line means Synchronize returned without bringing the exception
                    // back.
                    ++wrong;
                } catch (const ECvnException& e) {
                    if (e.Message() != expected)
                        ++wrong;
                }
            }
            ++finished;
        });
    // 6 workers times 60 calls gives 360 round trips, hence the longer timeout.
    EXPECT_TRUE(WaitPumping([&] { return finished.load() == Workers; }, 20000));
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(TSynchronizeWithApp, ManyWorkersAreServedOneAtATime)
{
    constexpr int Workers = 6;
    constexpr int Calls = 50;
    int total = 0; // touched only in the main thread
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Workers; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < Calls; ++i)
                Synchronize([&] {
                    // inside counts running callables, so any value above 1 means two ran at once.
                    if (++inside > 1)
                        overlap = true;
                    ++total;
                    --inside;
                });
            ++finished;
        });
    EXPECT_TRUE(WaitPumping([&] { return finished.load() == Workers; }, 10000));
    for (auto& t : threads)
        t.join();
    // 6 workers times 50 calls gives 300.
    EXPECT_EQ(total, Workers * Calls);
    EXPECT_FALSE(overlap.load());
}

TEST_F(TSynchronizeWithApp, WaitPumpingNoticesAFlagAndTimesOut)
{
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        flag = true; // no event is posted
    });
    // WaitPumping keeps re-checking the predicate even when no event arrives.
    EXPECT_TRUE(WaitPumping([&] { return flag.load(); }, 5000));
    setter.join();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitPumping([] { return false; }, 50));
    // The false predicate makes it wait out the full 50 ms before giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    // The predicate is checked before waiting, so a zero timeout still gives true.
    EXPECT_TRUE(WaitPumping([] { return true; }, 0));
}

TEST_F(TSynchronizeWithApp, PumpOneMessageRunsWaitingEvents)
{
    int ran = 0;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ++ran; }, Qt::QueuedConnection);
    // True means an event was waiting and was run.
    EXPECT_TRUE(PumpOneMessage());
    EXPECT_EQ(ran, 1);
}

TEST(TSynchronizeWithoutApp, CallsRunInTheCallerOneAtATime)
{
    // This needs the fixture suite's teardown to have removed its application object.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<int> ranInCaller{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            const auto me = std::this_thread::get_id();
            for (int i = 0; i < 20; ++i)
                Synchronize([&] {
                    if (++inside > 1)
                        overlap = true;
                    if (std::this_thread::get_id() == me)
                        ++ranInCaller;
                    // The sleep widens the window in which an overlap would show.
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    --inside;
                });
        });
    for (auto& t : threads)
        t.join();
    // 4 threads times 20 calls gives 80, so every call ran in the thread that made it.
    EXPECT_EQ(ranInCaller.load(), 80);
    EXPECT_FALSE(overlap.load());
}

} // namespace
