// The fix of the checked entries: undo file first, corrections, re-check, removal of the confirmed
// entries; a rescan finds none of them and importing the undo file gives back the registry as it
// was, on a fixture machine and on a copy of the demo machine (whose planted entries a scan of
// the fourteen categories finds, and nothing else at low risk).

#include "uRegFixClassTestSupport.h"

#include "engine/uStartup.h"
#include "foundation/Fileman.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uNamedMutex.h"
#include "platform/uRegTreeLib.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"
#include "support/uDemoManifest.h"
#include "support/uRegDump.h"

#include <QFile>
#include <QSet>

#include <filesystem>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

/// A finding with its kinds and correction, so that a rescan's new findings in the same place
/// (a key left empty by a deleted value) are told apart from the corrected ones.
QString Finding(const TEntry* e)
{
    QStringList kinds;
    for (int k = 0; k < ErrorTypeCount; ++k)
        if (e->ErrorSet.Has(TErrorType(k)))
            kinds << QString::number(k);
    return TEngineMachine::Line(e).section(u'\t', 0, 2) + u'\t' + kinds.join(u',');
}

QStringList Findings(const TRegFixClass& engine, bool checkedOnly)
{
    QStringList out;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *engine.EntryList(TEntryType(c)))
            if (!checkedOnly || static_cast<const TEntry*>(p)->Checked) {
                out << Finding(static_cast<const TEntry*>(p));
            }
    out.sort();
    return out;
}

/// Scan, fix with an undo file, rescan, import the undo file: the checks every machine shares.
void FixRoundTrip(TEngineMachine& t, TEntryTypeSet categories, const QString& undoFile, int expectChecked = -1)
{
    TRegFixClass& e = *t.engine;
    const QStringList before = DumpWholeRegistry();
    ASSERT_TRUE(t.Scan(categories, true));
    const QStringList corrected = Findings(e, true);
    ASSERT_FALSE(corrected.isEmpty());
    if (expectChecked >= 0) {
        EXPECT_EQ(corrected.size(), expectChecked);
    }
    int removed = 0;
    e.OnEntryRemoved = [&](TEntry*) { ++removed; };
    TFixRunResult result;
    ASSERT_TRUE(e.FixCheckedEntries(undoFile, true, result)) << result.Error.toStdString();
    EXPECT_EQ(result.Checked, corrected.size());
    EXPECT_EQ(result.Corrected, result.Checked);
    EXPECT_EQ(result.Failed, 0);
    EXPECT_EQ(result.Cycles, 1);
    EXPECT_TRUE(result.UndoWritten);
    EXPECT_EQ(removed, result.Corrected);
    EXPECT_EQ(e.GetTotalCheckedEntriesCount(), 0) << "the confirmed entries left the lists";
    EXPECT_EQ(e.iCorrectedCount, result.Corrected);
    EXPECT_NE(DumpWholeRegistry(), before);

    ASSERT_TRUE(t.Scan(categories, true));
    const QStringList again = Findings(e, false);
    for (const QString& f : corrected)
        EXPECT_FALSE(again.contains(f)) << "found again: " << f.toStdString();

    QString error;
    ASSERT_TRUE(ImportRegFile(WinPathToHostPath(undoFile), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
    EXPECT_FALSE(NamedMutexExistsW(QStringLiteral("Global\\Registry_fix_is_running")));
}

TEST(RegFixFix, FixtureRoundTrip)
{
    for (const bool threads : {true, false}) {
        TEngineMachine t;
        TRegFixClass& e = t.Open();
        e.UseRegThreads = threads;
        e.UseDirThreads = threads;
        FixRoundTrip(t, FixtureCategories(), QStringLiteral("C:\\undo.reg"), 4);
        // The hives on disk hold the fix and the restore: loading them again gives the same.
        ASSERT_TRUE(TMachine::Current().Registry().Flush());
        const QStringList restored = DumpWholeRegistry();
        TMachine::Open(t.m.Path());
        EXPECT_EQ(DumpWholeRegistry(), restored);
    }
}

TEST(RegFixFix, NothingChangesWhenTheUndoFileCannotBeWritten)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    const QStringList before = DumpWholeRegistry();
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    TFixRunResult result;
    EXPECT_FALSE(e.FixCheckedEntries(QStringLiteral("C:\\no such folder\\undo.reg"), true, result));
    EXPECT_FALSE(result.Error.isEmpty());
    EXPECT_EQ(result.Corrected, 0);
    EXPECT_EQ(result.Failed, 4);
    EXPECT_EQ(DumpWholeRegistry(), before);
    EXPECT_EQ(e.GetTotalCheckedEntriesCount(), 4) << "the entries stay for another try";
    ASSERT_FALSE(t.outcome.errors.isEmpty());
}

TEST(RegFixFix, AnEntryWithoutUndoLinesIsNeverCorrected)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.MaxCheckModifyCycles = 3;
    ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidPath}));
    // One checked entry is to get a new path in its data, and its value disappears before the
    // fix: its undo lines cannot be made. (A cut of its whole path would be a deletion, which
    // finds nothing left to do.)
    for (void* p : *e.EntryList(etInvalidPath)) {
        auto* entry = static_cast<TEntry*>(p);
        if (entry->ValueName == QStringLiteral("Recent")) {
            const int replace = AddEntryUserStrCorrection(entry, QStringLiteral("C:\\Docs\\new.txt"));
            ASSERT_GE(replace, 0);
            e.SelectEntryCorrection(entry, replace);
        }
    }
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\Tool"), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(key, QStringLiteral("Recent")), ERROR_SUCCESS);
    RegCloseKey(key);
    TFixRunResult result;
    ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result));
    EXPECT_EQ(result.Checked, 4);
    EXPECT_EQ(result.Corrected, 3);
    EXPECT_EQ(result.Failed, 1);
    TMyListNode* node = nullptr;
    const TEntry* left = e.EntryList(etInvalidPath)->GetFirstChecked(node);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->ValueName, QStringLiteral("Recent"));
    EXPECT_EQ(left->CheckStatus, TEntryCheckStatus::csFound) << "never corrected, never checked";
}

TEST(RegFixFix, NothingCheckedDoesNothing)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidSharedDLL}));
    ASSERT_EQ(e.GetTotalEntriesCount(), 1);
    TFixRunResult result;
    EXPECT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result));
    EXPECT_EQ(result.Checked, 0);
    EXPECT_FALSE(QFile::exists(t.m.HostPath(QStringLiteral("drive_c/undo.reg"))));
}

TEST(RegFixFix, WithoutBackupTheCorrectionsRunWithoutAnUndoFile)
{
    TEngineMachine t;
    TRegFixClass& e = t.Open();
    e.NeedBackup = false;
    e.MaxCheckModifyCycles = 0; // one cycle all the same
    ASSERT_TRUE(t.Scan(FixtureCategories()));
    TFixRunResult result;
    ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result));
    EXPECT_EQ(result.Corrected, 4);
    EXPECT_EQ(result.Cycles, 1);
    EXPECT_FALSE(result.UndoWritten);
    EXPECT_FALSE(QFile::exists(t.m.HostPath(QStringLiteral("drive_c/undo.reg"))));
}

TEST(RegFixFix, AnEntryAboutAMissingValueIsCorrectedLikeAnyOther)
{
    // Application paths without a default value: one key holds no value at all, one only a Path.
    // Their list deletes the key. A default value written after the scan is a change since the
    // scan: that key is left alone and reported.
    const QString appPaths = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\");
    struct TCase
    {
        const char* name;
        bool threads;
        bool writeDefaultAfterScan;
    };
    const TCase cases[] = {
        {"scan threads", true, false},
        {"scan in the main thread", false, false},
        {"default value written after the scan", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TEngineMachine t;
        t.m.System(R"([Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ghostempty.exe] 1700000000
[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pathonly.exe] 1700000000
"Path"="C:\\Program Files\\Good"
[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone.exe] 1700000000
@="C:\\Program Files\\Gone\\gone.exe"
)");
        TRegFixClass& e = t.Open();
        e.UseRegThreads = c.threads;
        const QStringList before = DumpWholeRegistry();
        ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidAppPath}));
        QStringList keys;
        for (void* p : *e.EntryList(etInvalidAppPath)) {
            auto* entry = static_cast<TEntry*>(p);
            keys << entry->KeyPath.section(u'\\', -1).toLower();
            e.SetEntryChecked(entry, true);
        }
        keys.sort();
        ASSERT_EQ(keys, (QStringList{QStringLiteral("ghostempty.exe"), QStringLiteral("gone.exe"),
                                     QStringLiteral("pathonly.exe")}));
        if (c.writeDefaultAfterScan) {
            HKEY key = 0;
            ASSERT_EQ(
                RegOpenKeyExW(HKEY_LOCAL_MACHINE, appPaths + QStringLiteral("ghostempty.exe"), 0, KEY_ALL_ACCESS, &key),
                ERROR_SUCCESS);
            ASSERT_EQ(RegSetValueBytes(key, QString(), REG_SZ, QByteArray("C\0:\0\0\0", 6)), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        const QStringList scanned = DumpWholeRegistry();
        TFixRunResult result;
        ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result)) << result.Error.toStdString();
        EXPECT_EQ(result.Checked, 3);
        EXPECT_EQ(result.Corrected, c.writeDefaultAfterScan ? 2 : 3);
        EXPECT_EQ(result.Skipped, c.writeDefaultAfterScan ? 1 : 0);
        EXPECT_EQ(result.Cycles, 1);
        EXPECT_EQ(KeyThere(HKEY_LOCAL_MACHINE, appPaths + QStringLiteral("ghostempty.exe")), c.writeDefaultAfterScan);
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, appPaths + QStringLiteral("pathonly.exe")));
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, appPaths + QStringLiteral("gone.exe")));
        if (c.writeDefaultAfterScan)
            continue;
        // A second scan finds nothing left, and the undo file gives every key back.
        ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidAppPath}));
        EXPECT_EQ(e.GetTotalEntriesCount(), 0);
        QString error;
        ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo.reg")), error)) << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before);
        EXPECT_EQ(scanned, before);
    }
}

// ---------------------------------------------------------------------------------------------
// The demo machine

/// Category, key and value name as the manifest compares them (without case; "@" is the default
/// value, which an entry names with an empty value name as it does a key finding).
QString ManifestKey(const QString& category, const QString& key, const QString& value)
{
    return (category + u'\t' + key + u'\t' + (value == QStringLiteral("@") ? QString() : value)).toLower();
}

/// A copy of the demo machine, scanned with the shipped exclusion definitions from the program
/// folder (which the demo machine reaches although it has no drive that sees the host).
class DemoMachine
{
public:
    DemoMachine()
    {
        EXPECT_TRUE(dir.isValid());
        const QString copy = dir.path() + QStringLiteral("/machine");
        std::error_code ec;
        std::filesystem::copy(TMachine::DemoMachineFolder().toStdString(), copy.toStdString(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                              ec);
        EXPECT_FALSE(ec) << ec.message();
        startup = OpenMachineFolder(copy);
        t.engine = std::make_unique<TRegFixClass>(GetExeDirW(), QStringLiteral("excluded.def"),
                                                  QByteArray(kDefFileKeyDefault), QStringLiteral("Corvenna"));
        t.Bind();
    }

    ~DemoMachine()
    {
        // The copy is closed while its folder is still there.
        t.engine.reset();
        startup.reset();
    }

    QTemporaryDir dir;
    std::unique_ptr<TStartup> startup;
    TEngineMachine t; // its own fixture machine is not opened; only the engine and hooks are used
};

TEST(RegFixDemo, EveryPlantedEntryIsFoundAndNothingElseAtLowRisk)
{
    DemoMachine d;
    const auto rows = ReadDemoManifest();
    ASSERT_FALSE(rows.empty());
    ASSERT_TRUE(d.t.Scan(ListedCategories(), true));
    TRegFixClass& e = *d.t.engine;
    EXPECT_TRUE(e.ScanErrors().isEmpty()) << e.ScanErrors().join(u'\n').toStdString();
    QSet<QString> broken;
    QSet<QString> valid;
    for (const TManifestRow& r : rows) {
        (r.kind == QStringLiteral("broken") ? broken : valid) << ManifestKey(r.category, r.key, r.value);
    }
    QSet<QString> found;
    for (int c = 0; c < EntryTypeCount; ++c) {
        for (void* p : *e.EntryList(TEntryType(c))) {
            const auto* entry = static_cast<const TEntry*>(p);
            const QString k = ManifestKey(CategoryPrefix(entry->EntryType),
                                          RootKeyToNameW(entry->RootKey) + u'\\' + entry->KeyPath, entry->ValueName);
            found << k;
            EXPECT_FALSE(valid.contains(k)) << "a valid entry was found: " << k.toStdString();
            if (!broken.contains(k)) {
                EXPECT_NE(entry->RiskLevel, TRiskLevel::rlLow) << "not planted, yet low risk: " << k.toStdString();
            }
        }
    }
    for (const QString& k : broken) {
        // Empty keys are no category the pages offer; the shipped definitions keep the file-path
        // check out of the services (the firewall rules there are the firewall category's).
        const bool excluded = k.startsWith(QStringLiteral("paths\t")) && k.contains(QStringLiteral("\\services\\"));
        if (excluded) {
            EXPECT_FALSE(found.contains(k)) << "inside an excluded branch: " << k.toStdString();
        } else if (!k.startsWith(QStringLiteral("empt\t"))) {
            EXPECT_TRUE(found.contains(k)) << "planted but not found: " << k.toStdString();
        }
    }
}

TEST(RegFixDemo, FixRoundTrip)
{
    DemoMachine d;
    FixRoundTrip(d.t, ListedCategories(), QStringLiteral("C:\\users\\demo\\undo.reg"));
    QString why;
    EXPECT_TRUE(TMachine::Current().Registry().Flush(&why)) << why.toStdString();
}

/// A finding with its risk, its key text (root and path) and its one-line form.
struct TRiskFinding
{
    QString line;
    QString key;
    TRiskLevel risk = TRiskLevel::rlLow;
};

std::vector<TRiskFinding> RiskFindings(const TRegFixClass& engine)
{
    std::vector<TRiskFinding> out;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *engine.EntryList(TEntryType(c))) {
            const auto* e = static_cast<const TEntry*>(p);
            out.push_back({Finding(e), (RootKeyToNameW(e->RootKey) + u'\\' + e->KeyPath).toLower(), e->RiskLevel});
        }
    return out;
}

/// Whether a dump line ("V path | name | type | hex") is a text value holding nothing but blanks,
/// quotes and path or list separators: no path at all.
bool HoldsNoPath(const QString& dumpLine)
{
    const QStringList parts = dumpLine.split(QStringLiteral(" | "));
    if (parts.size() != 4 || !dumpLine.startsWith(QStringLiteral("V ")))
        return false;
    const int type = parts[2].toInt();
    if (type != 1 && type != 2 && type != 7)
        return false;
    const QByteArray bytes = QByteArray::fromHex(parts[3].toLatin1());
    QString text(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    text.replace(QChar(u'\0'), QChar(u' '));
    return IsCutRemainderEmpty(text);
}

/// Whether one key text is the other or lies below it.
bool SameBranch(const QString& a, const QString& b)
{
    const auto below = [](const QString& child, const QString& parent) {
        return child == parent || child.startsWith(parent + u'\\');
    };
    return below(a, b) || below(b, a);
}

TEST(RegFixDemo, FixingEverythingNeverRaisesTheRisk)
{
    // Every entry checked, with its default correction or, in the second row, a cut wherever one
    // is offered: each finding a rescan shows that was not there before stands where a removed
    // finding of at least its risk stood; the undo file gives the registry back.
    for (const bool preferCut : {false, true}) {
        SCOPED_TRACE(preferCut ? "cut where offered" : "default corrections");
        DemoMachine d;
        TRegFixClass& e = *d.t.engine;
        const QStringList registryBefore = DumpWholeRegistry();
        ASSERT_TRUE(d.t.Scan(ListedCategories(), true));
        const std::vector<TRiskFinding> before = RiskFindings(e);
        for (int c = 0; c < EntryTypeCount; ++c)
            for (void* p : *e.EntryList(TEntryType(c))) {
                auto* entry = static_cast<TEntry*>(p);
                if (preferCut && FindEntryCorrectionByAction(entry, TCorrectionAction::caCut) >= 0)
                    e.SelectEntryCorrectionByAction(entry, TCorrectionAction::caCut);
                e.SetEntryChecked(entry, true);
            }
        TFixRunResult result;
        const QString undo = QStringLiteral("C:\\users\\demo\\undo-all.reg");
        ASSERT_TRUE(e.FixCheckedEntries(undo, true, result)) << result.Error.toStdString();
        EXPECT_GT(result.Corrected, 0);
        // A cut that would leave no path deletes the value instead of writing a lone backslash.
        for (const QString& line : DumpWholeRegistry())
            if (!registryBefore.contains(line)) {
                EXPECT_FALSE(HoldsNoPath(line)) << "left without a path: " << line.toStdString();
            }
        ASSERT_TRUE(d.t.Scan(ListedCategories(), true));
        QSet<QString> old;
        for (const TRiskFinding& f : before)
            old << f.line;
        QSet<QString> now;
        for (const TRiskFinding& f : RiskFindings(e)) {
            now << f.line;
            if (old.contains(f.line))
                continue;
            bool covered = false;
            for (const TRiskFinding& r : before)
                covered = covered || (SameBranch(r.key, f.key) && r.risk >= f.risk);
            EXPECT_TRUE(covered) << "the fix made a new finding: " << f.line.toStdString() << " risk " << int(f.risk);
        }
        QString error;
        ASSERT_TRUE(ImportRegFile(WinPathToHostPath(undo), error)) << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), registryBefore);
    }
}

} // namespace
