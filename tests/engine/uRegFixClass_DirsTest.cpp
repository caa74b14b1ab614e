// The folder-search pass: found files become corrections of the entries that miss them, names
// that differ in case share one search, the pass ends at once with nothing to search, a held scan
// mutex refuses it, and an entry removed while the pass runs is no longer touched.

#include "uRegFixClassTestSupport.h"

#include "platform/uNamedMutex.h"

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

/// The texts of an entry's corrections.
QStringList CorrectionTexts(const TEntry* e)
{
    QStringList out;
    for (int i = 0; i < GetEntryCorrectionCount(e); ++i)
        out << GetEntryCorrectionText(e, i);
    return out;
}

TEntry* FindEntry(TRegFixClass& e, TEntryType c, const QString& valueName)
{
    for (void* p : *e.EntryList(c))
        if (static_cast<TEntry*>(p)->ValueName == valueName)
            return static_cast<TEntry*>(p);
    return nullptr;
}

class DirModes : public ::testing::TestWithParam<bool>
{
};

TEST_P(DirModes, AFoundFileBecomesACorrectionOfEveryEntryThatMissesIt)
{
    TEngineMachine t;
    t.m.File(QStringLiteral("Archive/Sub/GONE.TXT"));
    TRegFixClass& e = t.Open();
    e.UseDirThreads = GetParam();
    int foundForEntry = 0;
    e.OnFileFoundForEntry = [&](TEntry*) { ++foundForEntry; };
    int started = 0;
    e.OnScanDirStart = [&](TFileSearchW* s) {
        EXPECT_NE(s, nullptr);
        ++started;
    };
    ASSERT_TRUE(e.LoadScanSettings(nullptr)); // before the search path of the test: loading sets them
    e.SearchingPaths->Clear();
    e.SearchingPaths->Add(QStringLiteral("C:\\"));
    ASSERT_TRUE(t.Scan(FixtureCategories(), true, false));
    ASSERT_TRUE(t.outcome.dirFinished);
    EXPECT_GT(started, 3);

    // Both the file-path and the run entry of "gone.exe" are offered the copy in C:\Archive.
    for (TEntryType c : {etInvalidPath, etRunEntries}) {
        TEntry* gone = FindEntry(e, c, QStringLiteral("Gone"));
        ASSERT_NE(gone, nullptr);
        EXPECT_TRUE(CorrectionTexts(gone).contains(QStringLiteral("C:\\Archive\\gone.exe")))
            << CorrectionTexts(gone).join(u'|').toStdString();
        // Offered, never chosen for the user.
        EXPECT_EQ(GetEntrySelectedCorrectionAction(gone), GetEntryDefaultCorrectionAction(gone));
        EXPECT_NE(GetEntrySelectedCorrectionAction(gone), TCorrectionAction::caReplace);
    }
    // The name is matched without case.
    TEntry* recent = FindEntry(e, etInvalidPath, QStringLiteral("Recent"));
    ASSERT_NE(recent, nullptr);
    EXPECT_TRUE(CorrectionTexts(recent).contains(QStringLiteral("C:\\Archive\\Sub\\GONE.TXT")));
    EXPECT_EQ(e.iFoundFiles, 3);
    EXPECT_EQ(foundForEntry, 3);
    EXPECT_FALSE(NamedMutexExistsW(QStringLiteral("Global\\Registry_fix_is_running")));
    EXPECT_FALSE(e.IsDirScanRunning());
}

TEST_P(DirModes, NothingToSearchEndsAtOnce)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.UseDirThreads = GetParam();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    e.SearchingPaths->Clear();
    t.outcome.dirFinished = false;
    e.DoScanDirs();
    ASSERT_TRUE(WaitPumping([&] { return t.outcome.dirFinished; }, 10000));
    EXPECT_EQ(e.iFoundFiles, 0);
    // And with no entry that needs a file.
    e.ClearAll();
    t.outcome.dirFinished = false;
    e.SearchingPaths->Add(QStringLiteral("C:\\"));
    e.DoScanDirs();
    ASSERT_TRUE(WaitPumping([&] { return t.outcome.dirFinished; }, 10000));
    EXPECT_FALSE(NamedMutexExistsW(QStringLiteral("Registry_fix_is_running")));
}

TEST_P(DirModes, AHeldScanMutexRefusesThePass)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.UseDirThreads = GetParam();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    const TMutexHandle other = CreateNamedMutexW(QStringLiteral("Registry_fix_is_running"));
    ASSERT_NE(other, 0);
    e.SearchingPaths->Add(QStringLiteral("C:\\"));
    e.DoScanDirs();
    EXPECT_TRUE(t.outcome.dirFinished);
    EXPECT_EQ(t.outcome.mutexFound, 1);
    EXPECT_EQ(e.iFoundFiles, 0);
    CloseNamedMutex(other);
}

INSTANTIATE_TEST_SUITE_P(Engine, DirModes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Threads" : "MainThread"; });

TEST(RegFixDirs, AnEntryRemovedDuringThePassIsLeftAlone)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.UseDirThreads = true;
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    e.SearchingPaths->Clear();
    e.SearchingPaths->Add(QStringLiteral("C:\\"));
    // The page removes the run entry as soon as the search reports its first folder.
    bool removed = false;
    e.OnScanDirStart = [&](TFileSearchW*) {
        if (removed)
            return;
        removed = true;
        TEntry* gone = FindEntry(e, etRunEntries, QStringLiteral("Gone"));
        ASSERT_NE(gone, nullptr);
        e.RemoveEntry(gone);
    };
    int foundForEntry = 0;
    e.OnFileFoundForEntry = [&](TEntry* entry) {
        EXPECT_NE(entry->EntryType, etRunEntries);
        ++foundForEntry;
    };
    t.outcome.dirFinished = false;
    e.DoScanDirs();
    ASSERT_TRUE(WaitPumping([&] { return t.outcome.dirFinished; }, 10000));
    EXPECT_TRUE(removed);
    EXPECT_EQ(foundForEntry, 1) << "only the file-path entry of gone.exe";
}

TEST(RegFixDirs, TheDeleteCorrectionNamesTheSearchDone)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    TEntry* shared = FindEntry(e, etInvalidSharedDLL, QStringLiteral("C:\\Program Files\\Gone\\shared.dll"));
    ASSERT_NE(shared, nullptr);
    const int del = FindEntryCorrectionByAction(shared, TCorrectionAction::caDelete);
    ASSERT_GE(del, 0);
    // The shared DLL is not checked, so the pass must be started by hand here.
    e.SearchingPaths->Clear();
    e.SearchingPaths->Add(QStringLiteral("C:\\Archive"));
    t.outcome.dirFinished = false;
    e.DoScanDirs();
    ASSERT_TRUE(WaitPumping([&] { return t.outcome.dirFinished; }, 10000));
    EXPECT_EQ(GetEntryCorrection(shared, del)->Kind, shared->ErrorSet.Has(TErrorType::itInvalidDLLCount)
                                                         ? TCorrectionTypeDescr::tcsDeleteObsolete
                                                         : TCorrectionTypeDescr::tcsDeleteSimpl);
}

} // namespace
