// The fix of the checked entries: undo file first, corrections, re-check, removal of the confirmed
// entries; a rescan finds none of them and importing the undo file gives back the registry as it
// was, on a fixture machine and on a copy of the demo machine (whose planted entries a scan of
// the fourteen categories finds, and nothing else at low risk).

#include "uRegFixClassTestSupport.h"

#include "engine/uStartup.h"
#include "foundation/Fileman.h"
#include "foundation/uNTReg.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uNamedMutex.h"
#include "platform/uRegTreeLib.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"
#include "support/uDemoManifest.h"
#include "support/uRegDump.h"

#include <QFile>
#include <QSet>

#include <cstring>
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

TEST(RegFixFix, KeysThatGoComeBackFromTheUndoFileUnderTheirOwnNames)
{
    // The empty-key rules walk from start keys named in lower case ("software"): a fix that leaves the
    // user's Software key empty takes it along, and its undo file gives it back as "Software", in the
    // same run and in a later one.
    TEntryTypeSet all;
    for (int c = 0; c < EntryTypeCount; ++c)
        if (TEntryType(c) != etSrchMatch)
            all.Include(TEntryType(c));
    for (const bool laterRun : {false, true}) {
        SCOPED_TRACE(laterRun ? "restored in a later run" : "restored in the same run");
        TEngineMachine t;
        TRegFixClass& e = t.Open();
        const QStringList before = DumpWholeRegistry();
        ASSERT_TRUE(t.Scan(FixtureCategories()));
        CheckEveryEntryAsFixAll(e);
        TFixRunResult one;
        ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo1.reg"), true, one)) << one.Error.toStdString();
        const QStringList afterOne = DumpWholeRegistry();
        ASSERT_TRUE(t.Scan(all));
        CheckEveryEntryAsFixAll(e);
        TFixRunResult two;
        ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo2.reg"), true, two)) << two.Error.toStdString();
        EXPECT_EQ(two.Failed, 0);
        ASSERT_FALSE(RegKeyExistsW(HKEY_CURRENT_USER, QStringLiteral("Software"))) << "the user's Software key went";
        if (laterRun) {
            ASSERT_TRUE(TMachine::Current().Registry().Flush());
            t.engine.reset();
            TMachine::Open(t.m.Path());
        }
        QString error;
        ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo2.reg")), error)) << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), afterOne);
        ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo1.reg")), error)) << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before);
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

TEST(RegFixFix, AnEmptyFirewallRuleIsOfferedAndGivenTheDeletionOfItsValueAlone)
{
    // A rule without a field is an empty value: its deletion takes the value and leaves the key with
    // the other rules, and the correction offered says so.
    const QString rules =
        QStringLiteral("System\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules");
    TEngineMachine t;
    t.m.System(
        R"([System\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules] 1700000000
"Keep"="v2.10|Action=Allow|App=System|Name=k|"
"Pipe"="no pipes here"
)");
    TRegFixClass& e = t.Open();
    const QStringList before = DumpWholeRegistry();
    ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidFirewallRule}));
    ASSERT_EQ(e.EntryList(etInvalidFirewallRule)->GetCount(), 1);
    auto* entry = static_cast<TEntry*>(*e.EntryList(etInvalidFirewallRule)->begin());
    ASSERT_EQ(entry->ValueName, "Pipe");
    const TCorrection* offered = GetEntrySelectedCorrection(entry);
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(offered->Action, TCorrectionAction::caDelete);
    EXPECT_EQ(offered->Kind, TCorrectionTypeDescr::tcsDeleteValue);

    CheckEveryEntryAsFixAll(e);
    TFixRunResult result;
    ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result)) << result.Error.toStdString();
    EXPECT_EQ(result.Corrected, 1);
    EXPECT_EQ(result.Failed, 0);
    EXPECT_TRUE(RegValueExistsW(HKEY_LOCAL_MACHINE, rules, QStringLiteral("Keep")));
    EXPECT_FALSE(RegValueExistsW(HKEY_LOCAL_MACHINE, rules, QStringLiteral("Pipe")));
    QString error;
    ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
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

namespace {

/// What a fix is asked of one key match of a search, by the key's own name.
struct TKeyChoice
{
    const char* name;
    TCorrectionAction action;
    const char* text; ///< the replacement of the matched text (caReplace)
};

/// The dump with each (old, new) text of the list replaced, sorted: the registry after renames.
QStringList Renamed(QStringList dump, const std::vector<std::pair<QString, QString>>& renames)
{
    for (QString& line : dump)
        for (const auto& [from, to] : renames)
            line.replace(from, to);
    dump.sort();
    return dump;
}

} // namespace

TEST(RegFixSearchKeys, KeyMatchesChangeTheirOwnNamesDeepestFirstAndWhatIsNotMadeIsTold)
{
    // The user's keys (below HKCU\Software), the search strings, the choice for each key match by
    // its own name, then what the registry holds after the fix (the dump before it with the
    // renames made, the keys that went removed), the counts, and whether the undo file gives the
    // registry back.
    struct TCase
    {
        const char* what;
        const char* keys;
        std::vector<const char*> strings;
        std::vector<TKeyChoice> choices;
        std::vector<std::pair<QString, QString>> renames;
        const char* removed; ///< the dump lines holding this text are gone (null: none)
        int corrected;
        int failed;
        int skipped;
        /// A key below HKCU made once the undo file is written, before the first change.
        const char* madeAfterUndo = nullptr;
    };
    using enum TCorrectionAction;
    const QString sw = QStringLiteral("\\Software\\");
    const TCase cases[] = {
        {"both names cut: the child first, then its parent",
         R"([Software\\QqTools] 1700000000
"w"="2"
[Software\\QqTools\\QqPlugin] 1700000000
"v"="1"
)",
         {"Qq"},
         {{"QqTools", caCut, nullptr}, {"QqPlugin", caCut, nullptr}},
         {{sw + "QqTools\\QqPlugin", sw + "Tools\\Plugin"}, {sw + "QqTools", sw + "Tools"}},
         nullptr,
         2,
         0,
         0},
        {"a key left as it is below two renamed ones follows both in the list",
         R"([Software\\QqTools\\QqPlugin\\QqInner] 1700000000
"v"="1"
)",
         {"Qq"},
         {{"QqTools", caCut, nullptr}, {"QqPlugin", caCut, nullptr}, {"QqInner", caLeave, nullptr}},
         {{sw + "QqTools\\QqPlugin", sw + "Tools\\Plugin"}, {sw + "QqTools", sw + "Tools"}},
         nullptr,
         2,
         0,
         0},
        {"the parent cut and its child deleted",
         R"([Software\\QqTools] 1700000000
"w"="2"
[Software\\QqTools\\QqPlugin] 1700000000
"v"="1"
)",
         {"Qq"},
         {{"QqTools", caCut, nullptr}, {"QqPlugin", caDelete, nullptr}},
         {{sw + "QqTools", sw + "Tools"}},
         "QqPlugin",
         2,
         0,
         0},
        {"both names replaced",
         R"([Software\\QqTools\\QqPlugin] 1700000000
"v"="1"
)",
         {"Qq"},
         {{"QqTools", caReplace, "Zz"}, {"QqPlugin", caReplace, "Zz"}},
         {{sw + "QqTools\\QqPlugin", sw + "ZzTools\\ZzPlugin"}, {sw + "QqTools", sw + "ZzTools"}},
         nullptr,
         2,
         0,
         0},
        {"a parent holds the string too: only the key's own name changes, below its own parent",
         R"([Software\\AbcQQ\\Sub\\xqqy] 1700000000
"v"="1"
)",
         {"qq"},
         {{"AbcQQ", caLeave, nullptr}, {"xqqy", caCut, nullptr}},
         {{sw + "AbcQQ\\Sub\\xqqy", sw + "AbcQQ\\Sub\\xy"}},
         nullptr,
         1,
         0,
         0},
        {"the child's new name is taken: it fails, and its renamed parent does not make it done",
         R"([Software\\QqTools\\QqPlugin] 1700000000
"v"="1"
[Software\\QqTools\\Plugin] 1700000000
"p"="0"
)",
         {"Qq"},
         {{"QqTools", caCut, nullptr}, {"QqPlugin", caCut, nullptr}},
         {{sw + "QqTools", sw + "Tools"}},
         nullptr,
         1,
         1,
         0},
        {"the child's new name is taken after the undo file was written: it fails and is told",
         R"([Software\\QqTools\\QqPlugin] 1700000000
"v"="1"
)",
         {"Qq"},
         {{"QqTools", caCut, nullptr}, {"QqPlugin", caCut, nullptr}},
         {{sw + "QqTools", sw + "Tools"}},
         nullptr,
         1,
         1,
         1,
         "Software\\QqTools\\Plugin"},
        {"a cut that leaves no name is refused",
         R"([Software\\Qq\\Inner] 1700000000
"v"="1"
)",
         {"Qq"},
         {{"Qq", caCut, nullptr}},
         {},
         nullptr,
         0,
         1,
         1},
        {"a replacement that would make new keys is refused",
         R"([Software\\QqTools] 1700000000
"v"="1"
)",
         {"Qq"},
         {{"QqTools", caReplace, "a\\b"}},
         {},
         nullptr,
         0,
         1,
         1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TEngineMachine t;
        t.m.User(QString::fromUtf8(c.keys));
        TRegFixClass& e = t.Open();
        e.SearchStringsList = std::make_unique<TWStrList>();
        // Each string checked (object 1): a flag, not an object the list would free.
        for (const char* s : c.strings)
            e.SearchStringsList->AddObject(QString::fromUtf8(s), reinterpret_cast<void*>(std::intptr_t(1)));
        e.SearchRegIn = {TSearchIn::siRegPath};
        e.ShowReadOnlyEntries = true;
        e.LoadScanUserHives = false;
        const QStringList before = DumpWholeRegistry();
        const bool scanned = t.Scan(TEntryTypeSet{etSrchMatch}, false, false);
        for (int i = 0; i < e.SearchStringsList->GetCount(); ++i)
            e.SearchStringsList->SetObjects(i, nullptr);
        ASSERT_TRUE(scanned);
        TEntries* list = e.EntryList(etSrchMatch);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetCount(), int(c.choices.size()));
        for (void* p : *list) {
            auto* entry = static_cast<TEntry*>(p);
            const QString name = entry->KeyPath.section(u'\\', -1);
            const auto choice = std::find_if(c.choices.begin(), c.choices.end(),
                                             [&](const TKeyChoice& k) { return name == QString::fromUtf8(k.name); });
            ASSERT_NE(choice, c.choices.end()) << name.toStdString();
            const int index = choice->action == TCorrectionAction::caReplace
                                  ? AddEntryUserStrCorrection(entry, QString::fromUtf8(choice->text))
                                  : FindEntryCorrectionByAction(entry, choice->action);
            ASSERT_GE(index, 0);
            SetEntrySelectedCorrection(entry, index);
            SetEntryChecked(entry, choice->action != TCorrectionAction::caLeave);
        }
        QStringList skipped;
        TFixCallbacks callbacks;
        callbacks.UndoWritten = [&](const QString&, QString&) {
            HKEY made = 0;
            if (c.madeAfterUndo && RegCreateKeyExW(HKEY_CURRENT_USER, QString::fromUtf8(c.madeAfterUndo), 0,
                                                   KEY_ALL_ACCESS, &made, nullptr) == ERROR_SUCCESS)
                RegCloseKey(made);
            return true;
        };
        callbacks.EntrySkipped = [&](const TEntry* entry, const QString& why) {
            skipped << entry->KeyPath + QStringLiteral(": ") + why;
        };
        TFixRunResult result;
        (void)e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result, callbacks);
        EXPECT_EQ(result.Corrected, c.corrected);
        EXPECT_EQ(result.Failed, c.failed);
        EXPECT_EQ(skipped.size(), c.skipped) << skipped.join(u'\n').toStdString();
        QStringList want = before;
        if (c.madeAfterUndo) {
            const QString made = u'\\' + QString::fromUtf8(c.madeAfterUndo);
            want << QStringLiteral("K HKEY_CURRENT_USER") + made
                 << QStringLiteral("K HKEY_USERS\\") + TMachine::Current().Registry().UserSid() + made;
        }
        want = Renamed(want, c.renames);
        if (c.removed)
            want.erase(std::remove_if(want.begin(), want.end(),
                                      [&](const QString& line) { return line.contains(QString::fromUtf8(c.removed)); }),
                       want.end());
        QStringList now = DumpWholeRegistry();
        now.sort();
        EXPECT_EQ(now, want);
        // Nothing corrected is listed still; everything that failed is, at the path where its key
        // is now, and a second fix finds nothing done that it did not do.
        EXPECT_EQ(e.GetTotalCheckedEntriesCount(), c.failed);
        for (void* p : *list)
            EXPECT_TRUE(RegKeyExistsW(HKEY_CURRENT_USER, static_cast<const TEntry*>(p)->KeyPath))
                << static_cast<const TEntry*>(p)->KeyPath.toStdString();
        if (c.failed > 0) {
            const QStringList afterFirst = DumpWholeRegistry();
            TFixRunResult again;
            (void)e.FixCheckedEntries(QStringLiteral("C:\\undo2.reg"), true, again);
            EXPECT_EQ(again.Corrected, 0);
            EXPECT_EQ(again.Failed, c.failed);
            EXPECT_EQ(DumpWholeRegistry(), afterFirst);
        }
        if (!result.UndoWritten) {
            EXPECT_EQ(c.corrected, 0);
            continue;
        }
        QString error;
        ASSERT_TRUE(ImportRegFile(WinPathToHostPath(QStringLiteral("C:\\undo.reg")), error)) << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before);
    }
}

// A search's match left out of a fix, on a value the fix changed, is read again as the search reads
// it: under the value's new name, with the data the fix wrote and the text marked there, and only
// while the field still holds what the search looks for (its own string, in the search's letter
// case; every string, for a search for all of them). A later fix of it then works on that value,
// and its undo file gives the value back as the first fix left it.
TEST(RegFixSearchValues, AMatchLeftOnAChangedValueIsReadAgainAsTheSearchReadsIt)
{
    struct TCase
    {
        const char* what;
        const char* name; ///< of the value below HKCU\Software\Rows
        const char* data;
        const char* firstString;
        const char* secondString;
        bool caseSensitive;
        bool all;
        TErrorType first; ///< the match of the first string the first fix cuts
        TErrorType left;  ///< the match left, cut by the second fix
        bool listed;      ///< still a match after the first fix
        const char* nameAfter;
        const char* dataAfter;
        const char* mark;
        const char* nameEnd; ///< the value after the second fix
        const char* dataEnd;
    };
    using enum TErrorType;
    const TCase cases[] = {
        {"any string, without case: the other case still matches", "Run", "C:\\QuoVan\\van.exe", "QuoVa", "Van", false,
         false, itInvalidValueData, itInvalidValueData, true, "Run", "C:\\n\\van.exe", "van", "Run", "C:\\n\\.exe"},
        {"any string, in its case: the other case is no match", "Run", "C:\\QuoVan\\van.exe", "QuoVa", "Van", true,
         false, itInvalidValueData, itInvalidValueData, false, "Run", "C:\\n\\van.exe", nullptr, nullptr, nullptr},
        {"every string: the data's match follows the renamed value", "QuoVanName", "C:\\QuoVan.exe", "Quo", "Van",
         false, true, itInvalidValueName, itInvalidValueData, true, "VanName", "C:\\QuoVan.exe", "Quo", "VanName",
         "C:\\Van.exe"},
        {"every string: the name's match keeps its own after a cut of the data", "QuoVanName", "C:\\QuoVan.exe", "Quo",
         "Van", true, true, itInvalidValueData, itInvalidValueName, true, "QuoVanName", "C:\\Van.exe", "Quo", "VanName",
         "C:\\Van.exe"},
    };
    const QString key = QStringLiteral("Software\\Rows");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TEngineMachine t;
        t.m.User(QStringLiteral("[Software\\\\Rows] 1700000000\n\"%1\"=\"%2\"\n")
                     .arg(QString::fromUtf8(c.name), QString::fromUtf8(c.data).replace(u'\\', QStringLiteral("\\\\"))));
        TRegFixClass& e = t.Open();
        e.SearchStringsList = std::make_unique<TWStrList>();
        for (const char* s : {c.firstString, c.secondString})
            e.SearchStringsList->AddObject(QString::fromUtf8(s), reinterpret_cast<void*>(std::intptr_t(1)));
        e.SearchRegIn = {TSearchIn::siRegValueName, TSearchIn::siRegData};
        e.bSearchCaseSensitive = c.caseSensitive;
        e.bSearchAll = c.all;
        e.ShowReadOnlyEntries = true;
        e.LoadScanUserHives = false;
        ASSERT_TRUE(t.Scan(TEntryTypeSet{etSrchMatch}, false, false));
        TEntries* list = e.EntryList(etSrchMatch);
        ASSERT_NE(list, nullptr);
        // The match in the part, of the string marked (the first string for a search for all).
        const auto match = [&](TErrorType part, const char* string) -> TEntry* {
            for (void* p : *list)
                if (auto* entry = static_cast<TEntry*>(p);
                    entry->KeyPath == key && entry->ErrorSet.Has(part) &&
                    entry->InvalidSubStringLower == QString::fromUtf8(string).toLower())
                    return entry;
            return nullptr;
        };
        const auto cut = [&](TEntry* entry) {
            SetEntrySelectedCorrection(entry, FindEntryCorrectionByAction(entry, TCorrectionAction::caCut));
            SetEntryChecked(entry, true);
        };
        TEntry* first = match(c.first, c.firstString);
        const char* second = c.all ? c.firstString : c.secondString;
        TEntry* left = match(c.left, second);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(left, nullptr);
        ASSERT_NE(first, left);
        cut(first);
        TFixRunResult result;
        ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo1.reg"), true, result)) << result.Error.toStdString();
        EXPECT_EQ(result.Corrected, 1);
        EXPECT_EQ(result.OtherChange, 0);
        EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, key, QString::fromUtf8(c.nameAfter)),
                  QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(c.dataAfter).utf16()),
                             (qsizetype(std::strlen(c.dataAfter)) + 1) * 2));
        EXPECT_EQ(list->GetCount(), c.listed ? 1 : 0);
        if (!c.listed)
            continue;
        left = static_cast<TEntry*>(list->GetItem(0));
        EXPECT_EQ(left->ValueName, QString::fromUtf8(c.nameAfter));
        EXPECT_EQ(left->InvalidSubString, QString::fromUtf8(c.mark));
        if (c.left == itInvalidValueData) {
            EXPECT_EQ(left->ValueData, QString::fromUtf8(c.dataAfter));
        }
        const QStringList before = DumpWholeRegistry();
        cut(left);
        ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo2.reg"), true, result)) << result.Error.toStdString();
        EXPECT_EQ(result.Corrected, 1);
        EXPECT_EQ(result.Skipped, 0);
        EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, key, QString::fromUtf8(c.nameEnd)),
                  QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(c.dataEnd).utf16()),
                             (qsizetype(std::strlen(c.dataEnd)) + 1) * 2));
        QString error;
        ASSERT_TRUE(ImportRegFile(WinPathToHostPath(QStringLiteral("C:\\undo2.reg")), error)) << error.toStdString();
        EXPECT_TRUE(DumpWholeRegistry() == before) << "the undo file gives back the value as the first fix left it";
    }
}
