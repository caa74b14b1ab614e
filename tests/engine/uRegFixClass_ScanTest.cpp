// The registry pass of the engine object: threads and no threads, the scan mutexes, the end of a
// pass with nothing to scan, the found-entry limit, entries of read-only keys, auto-checking,
// exclusions from the definitions file, counting and stopping.

#include "uRegFixClassTestSupport.h"

#include "engine/uEntriesGroups.h"
#include "engine/uMultiThreader.h"
#include "foundation/twocopies.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "platform/uNamedMutex.h"

#include <QFile>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

const QString RunKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString Shared = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs");
const QString ToolM = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Tool");
const QString ToolU = QStringLiteral("HKEY_CURRENT_USER\\Software\\Tool");
// The run-entry and shared-DLL categories start their walks at these keys: the keys are named as the
// analyzers added them (the file-path category walks whole roots and names them as they are).
const QString RunKeyAsAdded = RunKey.left(RunKey.indexOf(u'\\') + 1) + RunKey.mid(RunKey.indexOf(u'\\') + 1).toLower();
const QString SharedAsAdded = Shared.left(Shared.indexOf(u'\\') + 1) + Shared.mid(Shared.indexOf(u'\\') + 1).toLower();

QString L(const char* prefix, const QString& key, const char* value, bool checked)
{
    return QStringList{QLatin1String(prefix), key, QString::fromUtf8(value),
                       checked ? QStringLiteral("checked") : QStringLiteral("-")}
        .join(u'\t');
}

QStringList Expected()
{
    QStringList l{
        L("paths", RunKey, "Gone", true),
        // The same value as the shared-DLL counter below: one target whose categories disagree on
        // starting checked, so it starts unchecked in both.
        L("paths", Shared, "C:\\Program Files\\Gone\\shared.dll", false),
        L("paths", ToolM, "Log", true),
        L("paths", ToolU, "Recent", true),
        L("runs", RunKeyAsAdded, "Gone", true),
        // Shared-DLL counters never start checked: a wrong one can make an uninstaller delete a DLL.
        L("shrdlls", SharedAsAdded, "C:\\Program Files\\Gone\\shared.dll", false),
    };
    l.sort();
    return l;
}

bool ScanMutexesExist()
{
    return NamedMutexExistsW(QStringLiteral("Registry_fix_is_running")) ||
           NamedMutexExistsW(QStringLiteral("Global\\Registry_fix_is_running"));
}

class ScanModes : public ::testing::TestWithParam<bool>
{
};

TEST_P(ScanModes, FindsTheBrokenEntriesAndReleasesTheMutexes)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.UseRegThreads = GetParam();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    EXPECT_EQ(t.Lines(), Expected());
    EXPECT_EQ(e.iFoundEntries, 6);
    EXPECT_EQ(e.GetTotalCheckedEntriesCount(), 4);
    EXPECT_FALSE(ScanMutexesExist());
    EXPECT_EQ(e.hScanMutex, 0);
    EXPECT_EQ(e.hScanMutexGlobal, 0);
    EXPECT_FALSE(e.IsRegScanRunning());
    EXPECT_TRUE(e.ScanErrors().isEmpty()) << e.ScanErrors().join(u'\n').toStdString();
    // Every entry is in one group of each grouping.
    EXPECT_EQ(e.GroupsAll().GetCategoryGroup(etInvalidPath)->GetCount(), 4);
    EXPECT_EQ(e.GroupsAll().GetOneGroup()->GetCount(), 6);
}

TEST_P(ScanModes, ARescanSeesFilesMadeAndRemovedSinceTheLastPass)
{
    // A pass remembers what it found on disk; the next one must look again, also below a folder
    // that the first pass found missing.
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.UseRegThreads = GetParam();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    ASSERT_EQ(t.Lines(), Expected());
    t.m.File(QStringLiteral("Program Files/Gone/gone.exe")).File(QStringLiteral("Program Files/Gone/shared.dll"));
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    EXPECT_EQ(t.Lines(), sorted({L("paths", ToolM, "Log", true), L("paths", ToolU, "Recent", true)}));
    ASSERT_TRUE(QFile::remove(t.m.HostPath(QStringLiteral("drive_c/Program Files/Gone/gone.exe"))));
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    EXPECT_EQ(t.Lines(), sorted({L("paths", RunKey, "Gone", true), L("paths", ToolM, "Log", true),
                                 L("paths", ToolU, "Recent", true), L("runs", RunKeyAsAdded, "Gone", true)}));
}

TEST(ScanThreads, TheInvalidPathsWalkedBySeveralThreadsAreListedInTheOrderOfOneWalk)
{
    // Broken paths above, at and below the level where the walk of the invalid paths is shared
    // among threads, under two roots, with keys of no finding in between and a key whose whole
    // branch holds nothing: every run at any number of threads must list the same entries in the
    // same order as the walk without threads.
    QString machine;
    QString user;
    const auto key = [](QString& text, const QString& path, const QString& file) {
        text += QStringLiteral("[%1] 1700000000\n").arg(path);
        if (!file.isEmpty())
            text += QStringLiteral(R"("Path"="C:\\Gone\\%1.dll")").arg(file) + u'\n';
    };
    for (int v = 0; v < 5; ++v) {
        const QString vendor = QStringLiteral(R"(Software\\Vendor%1)").arg(v);
        key(machine, vendor, QStringLiteral("v%1").arg(v));
        for (int p = 0; p < 6; ++p) {
            const QString product = vendor + QStringLiteral(R"(\\Product%1)").arg(p);
            key(machine, product, p % 3 == 1 ? QString() : QStringLiteral("v%1p%2").arg(v).arg(p));
            for (int i = 0; i < 3; ++i) {
                const QString item = product + QStringLiteral(R"(\\Item%1)").arg(i);
                key(machine, item, (v + p + i) % 4 == 0 ? QString() : QStringLiteral("v%1p%2i%3").arg(v).arg(p).arg(i));
                key(machine, item + QStringLiteral(R"(\\Deep\\Deeper)"),
                    QStringLiteral("d%1").arg(v * 100 + p * 10 + i));
            }
        }
    }
    for (int a = 0; a < 4; ++a)
        key(user, QStringLiteral(R"(Software\\App%1\\Part\\Leaf)").arg(a), QStringLiteral("u%1").arg(a));
    // Keys with more findings than a walker hands over at once: one the leader walks itself, one
    // inside a branch.
    const auto crowd = [&machine](const QString& path, const QString& prefix) {
        machine += QStringLiteral("[%1] 1700000000\n").arg(path);
        for (int n = 0; n < 150; ++n)
            machine += QStringLiteral(R"("P%1"="C:\\Gone\\%2%1.dll")").arg(n).arg(prefix) + u'\n';
    };
    crowd(QStringLiteral(R"(Software\\Crowd)"), QStringLiteral("c"));
    crowd(QStringLiteral(R"(Software\\Vendor2\\Product4\\Item1\\Crowd)"), QStringLiteral("b"));
    TEngineMachine t;
    t.m.System(machine).User(user);
    TRegFixClass& e = t.Open();
    const auto run = [&](bool threads, int count) {
        e.UseRegThreads = threads;
        (void)e.LoadScanSettings(nullptr);
        e.MaxThreadsScanReg = count;
        EXPECT_TRUE(t.Scan(TEntryTypeSet{etInvalidPath}, false, false));
        EXPECT_TRUE(e.ScanErrors().isEmpty()) << e.ScanErrors().join(u'\n').toStdString();
        return t.ListedLines();
    };
    const QStringList alone = run(false, 1);
    ASSERT_GT(alone.size(), 450);
    EXPECT_EQ(run(true, 1), alone);
    for (int round = 0; round < 4; ++round)
        EXPECT_EQ(run(true, 8), alone) << "round " << round;
    EXPECT_EQ(e.iFoundEntries, alone.size());
}

TEST(ScanThreads, NamesAndDataThatBeginWithAByteOrderMarkAreReportedAsTheRegistryHoldsThem)
{
    // A leading U+FEFF or U+FFFE is a character of the name like any other: a walk that took it
    // for a byte-order mark would report (and a fix would delete) a value of another name, or not
    // find the key at all.
    TEngineMachine t;
    (void)t.Open();
    const QString keyName = QString(QChar(0xFFFE)) + QStringLiteral("Marked");
    const QString valueName = QString(QChar(0xFEFF)) + QStringLiteral("Ghost");
    const QString data = QString(QChar(0xFEFF)) + QStringLiteral("C:\\Gone\\marked.dll");
    HKEY key = 0;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\") + keyName, 0, KEY_ALL_ACCESS, &key, nullptr),
        ERROR_SUCCESS);
    const QByteArray bytes(reinterpret_cast<const char*>(data.utf16()), (data.size() + 1) * 2);
    ASSERT_EQ(
        RegSetValueExW(key, valueName, REG_SZ, reinterpret_cast<const BYTE*>(bytes.constData()), DWORD(bytes.size())),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidPath}));
    const QStringList lines = t.ListedLines();
    EXPECT_TRUE(
        lines.contains(QStringList{QStringLiteral("paths"), QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\") + keyName,
                                   valueName, QStringLiteral("checked")}
                           .join(u'\t')))
        << lines.join(u'\n').toStdString();
}

TEST_P(ScanModes, NoCategoryEndsThePassAtOnce)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.UseRegThreads = GetParam();
    ASSERT_TRUE(t.Scan(TEntryTypeSet{}));
    EXPECT_TRUE(t.outcome.regFinished);
    EXPECT_EQ(e.GetTotalEntriesCount(), 0);
    EXPECT_FALSE(ScanMutexesExist());
}

TEST_P(ScanModes, AHeldScanMutexRefusesThePassAndKeepsTheEntries)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.UseRegThreads = GetParam();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    const QStringList before = t.Lines();
    for (const char* name : {"Global\\Registry_fix_is_running", "Registry_fix_is_running"}) {
        // Another program's pass holds the mutex.
        TMutexHandle other = CreateNamedMutexW(QString::fromLatin1(name));
        ASSERT_NE(other, 0);
        ASSERT_TRUE(t.Scan(FixtureCategories()));
        EXPECT_EQ(t.outcome.mutexFound, 1);
        EXPECT_TRUE(t.outcome.regFinished);
        EXPECT_TRUE(e.LastPassRefused());
        EXPECT_EQ(t.Lines(), before) << "a refused pass touches no entry";
        CloseNamedMutex(other);
    }
    EXPECT_FALSE(ScanMutexesExist());
}

TEST(RegFixScan, ASecondPassOfTheSameEngineIsRefusedWhileTheFirstRuns)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    const QStringList expected = t.Lines();
    ASSERT_FALSE(expected.isEmpty());
    t.outcome = TScanOutcome();
    int finished = 0;
    e.OnRegScanFinished = [&](TRegFixClass*) { ++finished; };
    e.FillAnalyseKeys();
    e.DoScanReg();
    // The first pass runs in its threads and holds the mutexes: the second one must not stop it,
    // take over its mutexes or start over it.
    e.DoScanReg();
    EXPECT_EQ(t.outcome.mutexFound, 1);
    EXPECT_TRUE(e.LastPassRefused());
    ASSERT_TRUE(WaitPumping([&] { return finished == 2; }, 60000));
    EXPECT_EQ(t.Lines(), expected);
    e.DoScanDirs();
    EXPECT_EQ(t.outcome.mutexFound, 1) << "the registry pass has ended: the folder pass may run";
    ASSERT_TRUE(WaitPumping([&] { return t.outcome.dirFinished; }, 60000));
    EXPECT_FALSE(ScanMutexesExist());
}

TEST_P(ScanModes, AUsersExclusionIsHonouredUnderEveryCategoryThatWouldListTheEntry)
{
    // The user excludes an entry under the category it was shown in; the other categories that
    // reach the same value or key leave it alone too. The exclusions file keeps its sections.
    struct TCase
    {
        const char* what;
        const char* section;
        QString text;
        QStringList gone;
    };
    const TCase cases[] = {
        {"a Run value excluded among the run entries",
         "excl_runs",
         RunKey + QStringLiteral("\\\\Gone\\"),
         {L("paths", RunKey, "Gone", true), L("runs", RunKeyAsAdded, "Gone", true)}},
        {"a key excluded among the shared DLLs",
         "excl_shrdlls",
         Shared + QStringLiteral("\\"),
         {L("paths", Shared, "C:\\Program Files\\Gone\\shared.dll", false),
          L("shrdlls", SharedAsAdded, "C:\\Program Files\\Gone\\shared.dll", false)}},
        {"a value excluded among the file paths",
         "excl_paths",
         ToolM + QStringLiteral("\\\\Log\\"),
         {L("paths", ToolM, "Log", true)}},
    };
    for (const TCase& c : cases) {
        TEngineMachine t;
        TRegFixClass& e = t.Open();
        e.UseRegThreads = GetParam();
        TNTSettingsStorageW storage(QStringLiteral("P:\\CVN_exclusions.ini"), TStorageKind::skIniFile);
        storage.WriteString(QString::fromLatin1(c.section), c.text, QStringLiteral("mine"));
        t.exclusions = &storage;
        ASSERT_TRUE(t.Scan(FixtureCategories())) << c.what;
        QStringList expected = Expected();
        for (const QString& line : c.gone)
            expected.removeAll(line);
        EXPECT_EQ(t.Lines(), expected) << c.what;
        EXPECT_TRUE(storage.ValueExists(QString::fromLatin1(c.section), c.text)) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, ScanModes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Threads" : "MainThread"; });

TEST(RegFixScan, MissingOrGarbledDefinitionsRefuseTheScanWithAMessage)
{
    for (const QString& defs : {QString(), QStringLiteral("[main]\r\nOther=1\r\n")}) {
        TEngineMachine t;
        TRegFixClass& e = t.Open(defs);
        if (defs.isNull()) {
            ASSERT_FALSE(QFile::exists(t.program.path() + QStringLiteral("/excluded.def")));
        }
        e.ScanFor = FixtureCategories();
        EXPECT_FALSE(e.LoadScanSettings(nullptr));
        EXPECT_FALSE(e.DefinitionsLoaded());
        ASSERT_EQ(t.outcome.errors.size(), 1);
        EXPECT_TRUE(t.outcome.errors[0].startsWith(QStringLiteral("Error in program config")));
        ASSERT_TRUE(t.Scan(FixtureCategories(), false, false));
        EXPECT_TRUE(t.outcome.regFinished);
        EXPECT_TRUE(e.LastPassRefused());
        EXPECT_EQ(e.GetTotalEntriesCount(), 0);
        EXPECT_FALSE(ScanMutexesExist());
    }
}

TEST(RegFixScan, DefinitionsExcludeEntriesAndGiveRisks)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open(MinimalDefinitions +
                             QStringLiteral("[excl_paths.def]\r\nHKEY_CURRENT_USER\\Software\\Tool\\=\r\n"
                                            "[paths_risk_high]\r\nHKEY_LOCAL_MACHINE\\Software\\Tool\\\\Log\\=\r\n"));
    ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidPath}));
    EXPECT_EQ(t.Lines(), (QStringList{L("paths", RunKey, "Gone", true),
                                      L("paths", Shared, "C:\\Program Files\\Gone\\shared.dll", true),
                                      L("paths", ToolM, "Log", false)}));
    for (void* p : *e.EntryList(etInvalidPath)) {
        const auto* entry = static_cast<const TEntry*>(p);
        EXPECT_EQ(entry->RiskLevel, entry->ValueName == QStringLiteral("Log") ? TRiskLevel::rlHigh : TRiskLevel::rlLow);
    }
}

TEST(RegFixScan, FoundEntryLimitAsksOnceAndGoesOn)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.UseRegThreads = false;
    e.iWarningTotalFoundEntries = 2;
    int asked = 0;
    std::int32_t foundWhenAsked = 0;
    e.OnShowWarningTotalFoundEntries = [&](TEntry*, std::int32_t& limit) {
        ++asked;
        foundWhenAsked = e.iFoundEntries;
        limit = 1; // the page may change the limit; the question is not asked again this scan
        return true;
    };
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(foundWhenAsked, 2);
    EXPECT_EQ(e.iWarningTotalFoundEntries, 1);
    EXPECT_EQ(e.GetTotalEntriesCount(), 6);
}

TEST(RegFixScan, FoundEntryLimitStopsAnUnattendedScanOrARefusal)
{
    for (const bool autoScan : {true, false}) {
        TEngineMachine t;
        TRegFixClass& e = t.Open();
        e.UseRegThreads = false;
        e.bAutoScan = autoScan;
        e.iWarningTotalFoundEntries = 2;
        int asked = 0;
        e.OnShowWarningTotalFoundEntries = [&](TEntry*, std::int32_t&) {
            ++asked;
            return false;
        };
        ASSERT_TRUE(t.Scan(FixtureCategories()));
        EXPECT_EQ(asked, autoScan ? 0 : 1);
        EXPECT_EQ(e.GetTotalEntriesCount(), 2) << "the walks end at the limit; what was found stays";
        EXPECT_FALSE(ScanMutexesExist());
    }
}

TEST(RegFixScan, NoLimitWhenTheLimitIsZero)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.iWarningTotalFoundEntries = 0;
    int asked = 0;
    e.OnShowWarningTotalFoundEntries = [&](TEntry*, std::int32_t&) { return ++asked, false; };
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(e.GetTotalEntriesCount(), 6);
}

TEST(RegFixScan, ReadOnlyKeysGiveNoEntryUnlessAskedFor)
{
    for (const bool show : {false, true}) {
        TEngineMachine t;
        QFile rules(t.m.HostPath(QStringLiteral("corvenna-keysecurity.txt")));
        ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
        rules.write("HKEY_CURRENT_USER\\Software\\Tool\tro\n");
        rules.close();
        TRegFixClass& e = t.Open();
        e.ShowReadOnlyEntries = show;
        ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidPath}));
        const bool listed = t.Lines().contains(L("paths", ToolU, "Recent", false));
        EXPECT_EQ(listed, show) << "an entry that cannot be corrected never starts checked";
        EXPECT_EQ(e.iFoundEntries, show ? 4 : 3) << "a dropped finding does not count";
    }
}

TEST(RegFixScan, CountingFillsTheProgressRecords)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    std::int64_t counted = -1;
    e.OnCountFinished = [&](std::int64_t n) { counted = n; };
    e.SearchingPaths->Add(QStringLiteral("C:\\"));
    ASSERT_TRUE(t.Scan(TEntryTypeSet{etRunEntries}));
    ASSERT_TRUE(WaitPumping([&] { return counted >= 0; }, 10000));
    EXPECT_GT(counted, 0);
    EXPECT_GT(e.ProgressRecord(etRunEntries).iKeysTotal, 0);
    EXPECT_EQ(e.ProgressRecord(etInvalidPath).iKeysTotal, 5000) << "a category not counted keeps its start value";
}

TEST(RegFixScan, KeysReachThePageWhenItAsks)
{
    for (const bool threads : {true, false}) {
        TEngineMachine t;
        TRegFixClass& e = t.Open();
        e.UseRegThreads = threads;
        int keys = 0;
        e.OnScanKey = [&](TClassScanReg* w) {
            ASSERT_NE(w, nullptr);
            ++keys;
        };
        ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidPath}));
        EXPECT_GT(keys, 5);
    }
}

TEST(RegFixScan, TheProgressTickSumsTheWalkers)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.iTimerTickPeriod = 1;
    int ticks = 0;
    e.OnTimerTick = [&](TRegFixClass*) { ++ticks; };
    e.OnEntryAdded = [&](TEntry*) { (void)WaitPumping([] { return false; }, 5); };
    ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidPath}));
    EXPECT_GT(ticks, 0);
    EXPECT_GT(e.iKeysScannedTotal, 0u);
}

TEST(RegFixScan, StopEndsThePass)
{
    for (const bool threads : {true, false}) {
        TEngineMachine t;
        TRegFixClass& e = t.Open();
        e.UseRegThreads = threads;
        e.OnEntryAdded = [&](TEntry*) { e.StopRegScan(); };
        ASSERT_TRUE(t.Scan(FixtureCategories()));
        EXPECT_TRUE(t.outcome.regFinished);
        EXPECT_LT(e.GetTotalEntriesCount(), 6);
        EXPECT_GE(e.GetTotalEntriesCount(), 1);
        EXPECT_FALSE(ScanMutexesExist());
    }
}

TEST(RegFixScan, AnEngineDestroyedDuringAPassLeavesNoRememberedFiles)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.UseRegThreads = true;
    e.ScanFor = FixtureCategories();
    ASSERT_TRUE(e.LoadScanSettings(nullptr));
    e.FillAnalyseKeys();
    e.DoScanReg();
    t.engine.reset(); // before the end of the pass could be reported
    // Checks made afterwards look at the disk every time.
    const QString text = QStringLiteral("C:\\Program Files\\Gone\\gone.exe");
    TFilePathCheckW check;
    QString path;
    check.GetInvalidPath(path, text, true);
    EXPECT_EQ(path, text);
    t.m.File(QStringLiteral("Program Files/Gone/gone.exe"));
    check.GetInvalidPath(path, text, true);
    EXPECT_EQ(path, QString());
}

TEST(RegFixScan, DestroyingTheEngineAfterAScanLeavesNoMutex)
{
    TEngineMachine t;
    (void)t.Open();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    t.engine.reset();
    EXPECT_FALSE(ScanMutexesExist());
}

} // namespace
