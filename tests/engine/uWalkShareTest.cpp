// The shared walk's queue of branches and its pieces: findings come out in the order of the pieces
// whatever order the pieces end in, and no walker waits for a branch that cannot come.

#include "engine/uWalkShare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace cvn;

namespace {

/// One finding's work handed over as a run of its own.
void QueueOne(TWalkShare& share, int piece, TWalkShare::TWork work)
{
    std::vector<TWalkShare::TWork> run;
    run.push_back(std::move(work));
    share.QueueMany(piece, run);
}

std::vector<int> RunWorks(std::vector<TWalkShare::TWork> works, std::vector<int>& log)
{
    for (auto& w : works)
        w();
    return log;
}

TEST(WalkShare, FindingsComeOutInTheOrderOfThePiecesWhateverOrderThePiecesEndIn)
{
    TWalkShare share(3);
    std::vector<int> log;
    const auto note = [&log](int n) { return [&log, n] { log.push_back(n); }; };
    const int first = share.LeaderPiece();
    QueueOne(share, first, note(1));
    const int afterA = share.QueueBranch({}); // branch A is the piece before it
    const int a = afterA - 1;
    QueueOne(share, afterA, note(4));
    const int afterB = share.QueueBranch({});
    const int b = afterB - 1;
    QueueOne(share, afterB, note(7));
    share.LeaderDone();

    // Branch B ends before branch A has even begun: nothing of it may come out before A's.
    QueueOne(share, b, note(5));
    QueueOne(share, b, note(6));
    share.PieceDone(b);
    EXPECT_EQ(RunWorks(share.TakeReady(100), log), (std::vector<int>{1}));
    // A branch being walked hands out what it has so far.
    QueueOne(share, a, note(2));
    EXPECT_EQ(RunWorks(share.TakeReady(100), log), (std::vector<int>{1, 2}));
    EXPECT_EQ(share.Queued(), 4u);
    QueueOne(share, a, note(3));
    share.PieceDone(a);
    // Taken a few at a time, the works still come in order across the pieces.
    EXPECT_EQ(RunWorks(share.TakeReady(2), log), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(RunWorks(share.TakeReady(100), log), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(share.Queued(), 0u);
    EXPECT_TRUE(share.TakeReady(100).empty());
}

// A walker hands its findings over in runs: each run is taken whole and in order, a taker asking
// for fewer works than a run holds gets the whole run, and one asking for none gets nothing.
TEST(WalkShare, RunsOfFindingsAreTakenWholeAndInOrder)
{
    TWalkShare share(1);
    std::vector<int> log;
    const auto note = [&log](int n) { return TWalkShare::TWork([&log, n] { log.push_back(n); }); };
    const int piece = share.LeaderPiece();
    std::vector<TWalkShare::TWork> run;
    for (int i = 0; i < 5; ++i)
        run.push_back(note(i));
    share.QueueMany(piece, run);
    EXPECT_TRUE(run.empty());
    run = {note(5), note(6)};
    share.QueueMany(piece, run);
    share.QueueMany(piece, run); // an empty run changes nothing
    EXPECT_EQ(share.Queued(), 7u);
    EXPECT_TRUE(share.TakeReady(0).empty());
    EXPECT_EQ(RunWorks(share.TakeReady(3), log), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(share.Queued(), 2u);
    share.LeaderDone();
    EXPECT_EQ(RunWorks(share.TakeReady(100), log), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(share.Queued(), 0u);
}

TEST(WalkShare, TakersGetEveryBranchOnceAndStopWhenTheLeaderIsDoneOrTheShareIsStopped)
{
    TWalkShare share(1);
    std::atomic<int> taken{0};
    std::vector<std::thread> takers;
    for (int i = 0; i < 3; ++i)
        takers.emplace_back([&] {
            TWalkShare::TBranch b;
            while (share.TakeBranch(b)) {
                ++taken;
                share.PieceDone(b.iPiece);
            }
        });
    for (int i = 0; i < 50; ++i)
        (void)share.QueueBranch({});
    share.LeaderDone();
    for (auto& t : takers)
        t.join();
    EXPECT_EQ(taken.load(), 50);
    TWalkShare::TBranch b;
    EXPECT_FALSE(share.TakeBranch(b));

    // A taker waiting for a leader that is still walking wakes up when the walk is stopped.
    TWalkShare stopped(1);
    std::thread waiter([&] { EXPECT_FALSE(stopped.TakeBranch(b)); });
    stopped.Stop();
    waiter.join();
    (void)stopped.QueueBranch({});
    EXPECT_FALSE(stopped.TakeBranch(b)) << "a stopped share hands out no branch";
}

} // namespace
