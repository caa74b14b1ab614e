/*
 * Tests a folder search engine against a temporary drive tree that SetUp rebuilds for each test,
 * holding nested folders, an excluded folder, a mixed-case extension and two symbolic links. Each
 * test configures a TFileSearchW with roots, masks, recursion, depth, report kinds and excluded
 * folders. Most tests run it on the calling thread through Run, which gathers found entries as
 * sorted folder-plus-name strings for comparison with expected lists. The later tests hand
 * searches to a thread pool and check three things: synchronized callbacks arrive on the main
 * thread, stopping still gives exactly one end event per thread, and counting threads respect
 * their level limit.
 */
#include "engine/uFileSearchW.h"

#include "foundation/uSynchronize.h"
#include "support/uTempMachine.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace cvn;

namespace {

class TFolderSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Under data are five .txt files (one spelled e.TXT), one .log file and one file in the
        // excluded folder; g.txt lies outside data and is reachable from it only through the
        // "outside" link.
        m_machine.File(QStringLiteral("data/a.txt"))
            .File(QStringLiteral("data/b.log"))
            .File(QStringLiteral("data/sub1/c.txt"))
            .File(QStringLiteral("data/sub1/deep/d.txt"))
            .File(QStringLiteral("data/sub2/e.TXT"))
            .File(QStringLiteral("data/excluded/f.txt"))
            .File(QStringLiteral("elsewhere/g.txt"));
        // A link back to an ancestor and a link to a folder outside: neither is entered.
        QFile::link(QStringLiteral(".."), m_machine.HostPath(QStringLiteral("drive_c/data/sub1/loop")));
        QFile::link(QStringLiteral("../elsewhere"), m_machine.HostPath(QStringLiteral("drive_c/data/outside")));
        m_machine.Open();
    }

    /// Runs the search in the main thread; returns the found entries as folder + name.
    static QStringList Run(TFileSearchW& s, QStringList* startDirs = nullptr, int* ends = nullptr)
    {
        QStringList found;
        // Folders get a trailing backslash so expected lists can tell them apart from files, e.g.
        // "C:\data\sub1\".
        s.OnFoundFile = [&found](TFileSearchW* f) { found << f->wsFolder + f->wsName; };
        s.OnFoundDir = [&found](TFileSearchW* f) { found << f->wsFolder + f->wsName + QLatin1Char('\\'); };
        if (startDirs)
            s.OnStartDir = [startDirs](TFileSearchW* f) { *startDirs << f->wsFolder; };
        if (ends)
            s.OnEnd = [ends](TFileSearchW* f) {
                // The end event must come after the running flag is cleared, so a handler never
                // sees the search as still active.
                EXPECT_FALSE(f->bRunning.load());
                ++*ends;
            };
        s.Search();
        // Case-insensitive sorting removes any dependence on enumeration order; the expected lists
        // are written in this order, so "excluded\f.txt" comes before "sub1\c.txt".
        found.sort(Qt::CaseInsensitive);
        return found;
    }

    test::TTempMachine m_machine;
};

// Ends with a backslash so expected paths are built by plain appending.
const QString Data = QStringLiteral("C:\\data\\");

TEST_F(TFolderSearch, TableOfSearches)
{
    struct TCase
    {
        const char* what;
        QStringList masks;
        bool recursive;
        int maxDepth;
        TSearchReportSet report;
        QStringList excluded;
        QStringList want;
    };
    const TSearchReportSet files{TSearchReportKind::rkFiles};
    // maxDepth -1 means no limit, 0 means the root only and 1 adds one level of subfolders, which
    // is why deep\d.txt drops out at depth 1. The exclusion is given in another case and without a
    // trailing backslash and must still match.
    const TCase cases[] = {
        {"root only", {"*.txt"}, false, -1, files, {}, {Data + "a.txt"}},
        {"recursive, any case",
         {"*.txt"},
         true,
         -1,
         files,
         {},
         {Data + "a.txt", Data + "excluded\\f.txt", Data + "sub1\\c.txt", Data + "sub1\\deep\\d.txt",
          Data + "sub2\\e.TXT"}},
        {"depth 0", {"*.txt"}, true, 0, files, {}, {Data + "a.txt"}},
        {"depth 1",
         {"*.txt"},
         true,
         1,
         files,
         {},
         {Data + "a.txt", Data + "excluded\\f.txt", Data + "sub1\\c.txt", Data + "sub2\\e.TXT"}},
        {"excluded folder",
         {"*.txt"},
         true,
         -1,
         files,
         {"c:\\DATA\\Excluded"},
         {Data + "a.txt", Data + "sub1\\c.txt", Data + "sub1\\deep\\d.txt", Data + "sub2\\e.TXT"}},
        {"two masks", {"*.log", "a.*"}, false, -1, files, {}, {Data + "a.txt", Data + "b.log"}},
        {"folders only", {"sub*"}, true, -1, {TSearchReportKind::rkFolders}, {}, {Data + "sub1\\", Data + "sub2\\"}},
        {"nothing reported", {"*.*"}, true, -1, {}, {}, {}},
    };
    for (const TCase& c : cases) {
        TFileSearchW s;
        // Spaces and the missing trailing backslash are deliberate; results still begin with
        // "C:\data\", so the root is normalized on the way in.
        s.AddRoot(QStringLiteral("  C:\\data  "));
        for (const QString& m : c.masks)
            s.AddMask(m, nullptr);
        s.bRecursive = c.recursive;
        s.iMaxDepth = c.maxDepth;
        s.ReportKind = c.report;
        TWStrList excluded;
        for (const QString& e : c.excluded)
            excluded.Add(e);
        s.SetExcludedFolders(&excluded);
        int ends = 0;
        EXPECT_EQ(Run(s, nullptr, &ends), c.want) << c.what;
        // Every configuration, including one that reports nothing, must end exactly once.
        EXPECT_EQ(ends, 1) << c.what;
    }
}

TEST_F(TFolderSearch, LinksAreNeverEntered)
{
    TFileSearchW s;
    // Sets the single root and mask fields directly instead of using AddRoot and AddMask.
    s.wsRoot = QStringLiteral("C:\\data");
    s.wsMask = QStringLiteral("*.txt");
    s.bRecursive = true;
    QStringList dirs;
    const QStringList found = Run(s, &dirs);
    // Five files and no g.txt: neither the loop link nor the outside link may add results.
    EXPECT_EQ(found.size(), 5);
    EXPECT_FALSE(found.join(u'|').contains(QStringLiteral("g.txt")));
    // data, excluded, sub1, deep and sub2; nothing through a link
    EXPECT_EQ(dirs.size(), 5) << dirs.join(u'|').toStdString();
    // The entered-folder counter must agree with the five start events.
    EXPECT_EQ(s.iDirsEntered.load(), 5u);
}

TEST_F(TFolderSearch, ExcludedRootAndStoppedSearch)
{
    {
        TFileSearchW s;
        s.AddRoot(QStringLiteral("C:\\data\\excluded\\"));
        s.wsMask = QStringLiteral("*.*");
        TWStrList excluded;
        excluded.Add(QStringLiteral("C:\\data\\excluded"));
        s.SetExcludedFolders(&excluded);
        // The stored exclusion is lowercased and given a trailing backslash, which is how it
        // matches the root added above.
        EXPECT_EQ(s.ExcludedFolders.Strings(0), QStringLiteral("c:\\data\\excluded\\"));
        QStringList dirs;
        int ends = 0;
        EXPECT_TRUE(Run(s, &dirs, &ends).isEmpty());
        // An excluded root produces no start event, yet the search still ends once.
        EXPECT_TRUE(dirs.isEmpty()) << "no start event for an excluded root";
        EXPECT_EQ(ends, 1);
    }
    {
        TFileSearchW s;
        s.AddRoot(QStringLiteral("C:\\data"));
        s.wsMask = QStringLiteral("*.*");
        // Unlike an excluded root, a stop requested before Search suppresses even the end event.
        s.bStop = true;
        int ends = 0;
        EXPECT_TRUE(Run(s, nullptr, &ends).isEmpty());
        EXPECT_EQ(ends, 0) << "a stopped search does nothing at all";
    }
    {
        TFileSearchW s;
        s.AddRoot(QStringLiteral("C:\\data"));
        s.wsMask = QStringLiteral("*.txt");
        s.bRecursive = true;
        int files = 0;
        int ends = 0;
        s.OnFoundFile = [&](TFileSearchW* f) {
            // Stopping from inside a callback halts the search after the second file, and the end
            // event still fires once.
            if (++files == 2)
                f->bStop = true;
        };
        s.OnEnd = [&](TFileSearchW*) { ++ends; };
        s.Search();
        EXPECT_EQ(files, 2);
        EXPECT_EQ(ends, 1);
    }
    {
        TFileSearchW s;
        int ends = 0;
        s.OnEnd = [&](TFileSearchW*) { ++ends; };
        s.AddRoot(QStringLiteral("C:\\data"));
        // A search with no mask still completes and ends once.
        s.Search(); // no mask at all
        EXPECT_EQ(ends, 1);
    }
}

TEST_F(TFolderSearch, MasksWithObjectsAndRootCovering)
{
    int a = 1;
    int b = 2;
    TFileSearchW s;
    // AddMask returns the new mask's index in insertion order.
    EXPECT_EQ(s.AddMask(QStringLiteral("*.txt"), &a), 0);
    EXPECT_EQ(s.AddMask(QStringLiteral("*.log"), &b), 1);
    EXPECT_EQ(s.GetMaskCount(), 2);
    EXPECT_EQ(s.GetMaskObject(1), &b);
    // Index 2 is past the last mask and gives nullptr instead of failing.
    EXPECT_EQ(s.GetMaskObject(2), nullptr);
    s.AddRoot(QStringLiteral("C:\\data"));
    std::vector<int> seen;
    // iMaskIndex names the mask that matched, so a.txt maps to a's object (1) and b.log to b's
    // (2).
    s.OnFoundFile = [&](TFileSearchW* f) { seen.push_back(*static_cast<int*>(f->GetMaskObject(f->iMaskIndex))); };
    s.Search();
    EXPECT_EQ(seen, std::vector<int>({1, 2}));
    std::vector<void*> freed;
    s.OnFreeMaskObject = [&](TFileSearchW*, void* obj) { freed.push_back(obj); };
    // ClearMasks passes each mask object to OnFreeMaskObject in insertion order before emptying
    // the list.
    s.ClearMasks();
    EXPECT_EQ(freed, std::vector<void*>({&a, &b}));
    EXPECT_EQ(s.GetMaskCount(), 0);

    TFileSearchW r;
    EXPECT_TRUE(r.AddRootPath(QStringLiteral("C:\\data\\sub1")));
    // Rejected because an existing root already covers it, compared without regard to case.
    EXPECT_FALSE(r.AddRootPath(QStringLiteral("C:\\DATA\\sub1\\deep")));
    // Adding a parent is accepted and absorbs the covered sub1 root, leaving one root.
    EXPECT_TRUE(r.AddRootPath(QStringLiteral("C:\\data")));
    EXPECT_EQ(r.Roots.GetCount(), 1);
}

TEST_F(TFolderSearch, MainThreadSearchLetsEventsThrough)
{
    TFileSearchW s;
    s.AddRoot(QStringLiteral("C:\\data"));
    s.wsMask = QStringLiteral("*.txt");
    s.bRecursive = true;
    bool delivered = false;
    bool deliveredDuringSearch = false;
    // Posted before the search starts; each found file sleeps 12 ms so the queued call has time to
    // be processed while the search runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
    s.OnFoundFile = [&](TFileSearchW*) {
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
        deliveredDuringSearch = deliveredDuringSearch || delivered;
    };
    s.Search();
    EXPECT_TRUE(deliveredDuringSearch);
}

// ---------------------------------------------------------------------------------------------
// Threads

TEST_F(TFolderSearch, ThreadedSearchFindsWhatTheMainThreadFinds)
{
    TFileSearchW single;
    single.AddRoot(QStringLiteral("C:\\data"));
    single.wsMask = QStringLiteral("*.txt");
    single.bRecursive = true;
    const QStringList inMain = Run(single);

    // Three roots share a pool that lets at most two threads run at once.
    TThreadScanDirList pool(QStringLiteral("ScDir"));
    pool.SetMaxThreadsRun(2);
    QStringList threaded;
    int ends = 0;
    bool allInMain = true;
    for (const char* root : {"C:\\data\\sub1", "C:\\data\\sub2", "C:\\data\\excluded"}) {
        auto t = std::make_unique<TThreadScanDirs>();
        t->FileSearch->AddRoot(QString::fromLatin1(root));
        t->FileSearch->wsMask = QStringLiteral("*.txt");
        t->FileSearch->bRecursive = true;
        t->OnSyncFoundFile = [&](TThreadScanDirs* s) {
            // Synchronized callbacks are expected to run on the main thread, so touching the
            // shared list here needs no lock.
            allInMain = allInMain && IsMainThread();
            threaded << s->FileSearch->wsFolder + s->FileSearch->wsName;
        };
        t->OnSyncEnd = [&](TThreadScanDirs*) { ++ends; };
        pool.Add(std::move(t));
    }
    pool.StartAll();
    ASSERT_TRUE(pool.WaitForAll(10000));
    EXPECT_EQ(ends, 3);
    EXPECT_TRUE(allInMain);
    // Added by hand because a.txt sits directly in C:\data, which none of the three thread roots
    // covers.
    threaded << Data + "a.txt"; // the root's own file, not given to a thread
    threaded.sort(Qt::CaseInsensitive);
    EXPECT_EQ(threaded, inMain);
}

TEST_F(TFolderSearch, StoppedThreadsStillEndOnce)
{
    TThreadScanDirList pool;
    pool.SetMaxThreadsRun(1);
    int found = 0;
    int ends = 0;
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_unique<TThreadScanDirs>();
        t->FileSearch->AddRoot(QStringLiteral("C:\\data"));
        t->FileSearch->wsMask = QStringLiteral("*.txt");
        t->FileSearch->bRecursive = true;
        t->OnSyncFoundFile = [&](TThreadScanDirs* s) {
            ++found;
            // The first find terminates every thread in the pool; with one thread running at a
            // time, exactly one file is reported, while all three threads still end once,
            // including those that never started searching.
            s->MultiThreader.load()->TerminateAll();
        };
        t->OnSyncEnd = [&](TThreadScanDirs*) { ++ends; };
        pool.Add(std::move(t));
    }
    pool.StartAll();
    ASSERT_TRUE(pool.WaitForAll(10000));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(ends, 3);

    // A thread asked to stop before its search began still reports its end.
    TThreadScanDirs lone;
    lone.FileSearch->AddRoot(QStringLiteral("C:\\data"));
    lone.FileSearch->wsMask = QStringLiteral("*.*");
    int loneEnds = 0;
    lone.OnSyncEnd = [&](TThreadScanDirs*) { ++loneEnds; };
    // Terminating before Resume tests a thread whose search never begins.
    lone.Terminate();
    lone.Resume();
    ASSERT_TRUE(lone.WaitFor(5000));
    EXPECT_EQ(loneEnds, 1);
}

TEST_F(TFolderSearch, CountThreadCountsFoldersToItsLevel)
{
    // The tree has count, one, below and two, so level 0 counts 1 folder, level 1 counts 3 (count,
    // one, two) and -1 counts all 4.
    m_machine.Folder(QStringLiteral("count/one/below")).Folder(QStringLiteral("count/two"));
    struct TCase
    {
        int level;
        int want;
    };
    for (const TCase c : {TCase{0, 1}, TCase{1, 3}, TCase{-1, 4}}) {
        TThreadScanDirList pool;
        // Keeps finished threads alive so the raw counter pointer can still be read after
        // WaitForAll.
        pool.bFreeThreadsOnTerminate = false;
        auto t = std::make_unique<TThreadCountDirs>();
        t->iMaxLevel = c.level;
        t->FileSearch->AddRoot(QStringLiteral("C:\\count"));
        t->FileSearch->AddMask(QStringLiteral("*.txt"), nullptr); // replaced by the counter's own
        TThreadCountDirs* counter = t.get();
        pool.Add(std::move(t));
        pool.StartAll();
        ASSERT_TRUE(pool.WaitForAll(10000));
        EXPECT_EQ(counter->iDirsCounted.load(), c.want) << c.level;
        pool.ClearMasks();
    }
}

} // namespace
