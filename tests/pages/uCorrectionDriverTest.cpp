// The correction driver on real machines: a copy of the demo machine fixed end to end and
// restored from its undo file, and the small fixture machine for the cases where a fix must
// leave entries alone: no safe undo file, a read-only key, a value changed since the scan, entries
// checked or re-targeted while the fix runs, an error in the undo pass, and the registry files.

#include "engine/uRegFixClassTestSupport.h"

#include "foundation/Fileman.h"
#include "foundation/lang.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uServices.h"
#include "pages/uCorrectionDriver.h"
#include "platform/uCvnException.h"
#include "platform/uRegTreeLib.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinFiles.h"
#include "platform/uWinReg.h"
#include "support/uPagesTestKit.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

/// What the page's side of a fix saw.
struct TPageRecorder
{
    int progressMax = -1;
    int steps = 0;
    int resets = 0;
    int groupsChanged = 0;
    bool progressVisible = true;
    bool lockedDuringSteps = true;
    std::vector<bool> busy;
    QStringList removed;
    QStringList skipped;
    QStringList errors;
    std::function<void()> onStep; ///< runs inside every progress step

    /// A fix request with the recorder's hooks, as a page makes one.
    TFixRequest Request(const QString& undoFile, bool overwrite = true)
    {
        TFixRequest r;
        r.UndoFile = undoFile;
        r.OverwriteUndoFile = overwrite;
        r.Hooks = Hooks();
        return r;
    }

    TCorrectionHooks Hooks()
    {
        TCorrectionHooks h;
        h.ProgressVisible = [this](bool v) { progressVisible = v; };
        h.SetProgressMax = [this](std::int32_t m) { progressMax = m; };
        h.StepProgress = [this](std::int32_t) {
            ++steps;
            lockedDuringSteps = lockedDuringSteps && RF_CorrectionListsLocked();
            if (onStep)
                onStep();
        };
        h.ResetProgress = [this] { ++resets; };
        h.EntryRemoved = [this](TEntry* e) { removed << e->KeyPath + u'|' + e->ValueName; };
        h.GroupsChanged = [this] { ++groupsChanged; };
        h.CloseFrame = [] { ADD_FAILURE() << "the driver never closes the page"; };
        h.SetBusy = [this](bool b) { busy.push_back(b); };
        h.EntrySkipped = [this](const TEntry* e, const QString&) { skipped << e->KeyPath + u'|' + e->ValueName; };
        h.Error = [this](const QString& t) { errors << t; };
        return h;
    }
};

TEntry* FindEntry(TRegFixClass& e, const QString& keyPath, const QString& valueName)
{
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *e.EntryList(TEntryType(c))) {
            auto* entry = static_cast<TEntry*>(p);
            if (entry->KeyPath.compare(keyPath, Qt::CaseInsensitive) == 0 && entry->ValueName == valueName)
                return entry;
        }
    return nullptr;
}

/// The checked findings with their error kinds, so that a rescan's new finding in the same place
/// (a key left empty by a deleted value) is told apart from a corrected one.
QStringList CheckedFindings(TRegFixClass& e)
{
    QStringList out;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *e.EntryList(TEntryType(c))) {
            const auto* entry = static_cast<const TEntry*>(p);
            if (!entry->Checked)
                continue;
            QStringList kinds;
            for (int k = 0; k < ErrorTypeCount; ++k)
                if (entry->ErrorSet.Has(TErrorType(k)))
                    kinds << QString::number(k);
            out << TEngineMachine::Line(entry).section(u'\t', 0, 2) + u'\t' + kinds.join(u',');
        }
    out.sort();
    return out;
}

/// Writes the machine's key-security rules and opens the machine again, as another program would
/// have changed the key's rights between the scan and the fix.
void MakeReadOnly(TEngineMachine& t, const QByteArray& rules)
{
    ASSERT_TRUE(TMachine::Current().Registry().Flush());
    QFile f(t.m.HostPath(QStringLiteral("corvenna-keysecurity.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(rules);
    f.close();
    TMachine::Open(t.m.Path());
}

const QString ToolLog = QStringLiteral("Software\\Tool|Log");
const QString ToolRecent = QStringLiteral("Software\\Tool|Recent");

class CorrectionDriver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t.Open();
        ASSERT_TRUE(t.Scan(FixtureCategories(), true));
        checked = t.engine->GetTotalCheckedEntriesCount();
        // The shared-DLL value is listed as a path too; its categories disagree, so it is unchecked.
        ASSERT_EQ(checked, 4);
        RF_RememberScannedValues(E());
    }
    void TearDown() override
    {
        RF_ResetSettings(services);
        RF_ForgetScannedValues();
    }

    TRegFixClass& E() { return *t.engine; }
    /// The fix a page asks for: the recorder's hooks and the undo file "C:\\undo.reg".
    TCorrectionReport Fix() { return ChangeKeys1(E(), page.Request(QStringLiteral("C:\\undo.reg"))); }

    /// The test's own services object (the result lists' settings and texts).
    TCvnServices services;
    TEngineMachine t;
    TPageRecorder page;
    int checked = 0;
};

} // namespace

TEST(CorrectionDriverDemo, FixRoundTripRestoresTheHivesExactly)
{
    TCvnServices services;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.path() + QStringLiteral("/machine");
    ASSERT_NO_FATAL_FAILURE(test::CopyDemoMachine(copy));
    TMachine::Open(copy);
    InitOSInfo();
    ResetMachineEnvironment();
    InitFilePathCheck();
    ClearUserHives();
    {
        TEngineMachine t; // only its engine and hooks are used, on the demo copy
        t.engine = std::make_unique<TRegFixClass>(GetExeDirW(), QStringLiteral("excluded.def"),
                                                  QByteArray(kDefFileKeyDefault), QStringLiteral("Corvenna"));
        t.Bind();
        TRegFixClass& e = *t.engine;
        const QStringList before = DumpWholeRegistry();
        ASSERT_TRUE(t.Scan(ListedCategories(), true));
        const QStringList fixed = CheckedFindings(e);
        const int count = e.GetTotalCheckedEntriesCount();
        ASSERT_GT(count, 0);
        RF_RememberScannedValues(e);

        TPageRecorder page;
        RF_ResetSettings(services);
        const auto recordBefore = RF_Settings(services).LastScanEntriesCorrected;
        const TCorrectionReport report = ChangeKeys1(e, page.Request(QStringLiteral("C:\\users\\demo\\undo.reg")));

        EXPECT_TRUE(report.Ran);
        EXPECT_TRUE(report.UndoWritten);
        EXPECT_EQ(report.Skipped, 0) << page.skipped.join(u'\n').toStdString();
        EXPECT_EQ(report.Cycles, 1);
        EXPECT_EQ(e.iModifyCheckedOK, count);
        EXPECT_EQ(e.iModifyCheckedFailed, 0);
        EXPECT_EQ(int(page.removed.size()), count);
        EXPECT_EQ(e.GetTotalCheckedEntriesCount(), 0);
        EXPECT_EQ(RF_Settings(services).LastScanEntriesCorrected, recordBefore) << "the page keeps its own record";
        EXPECT_EQ(page.progressMax, 3 * count);
        EXPECT_EQ(page.steps, 3 * count);
        EXPECT_FALSE(page.progressVisible);
        EXPECT_EQ(page.groupsChanged, 1);
        EXPECT_EQ(page.busy, (std::vector<bool>{true, false}));
        EXPECT_TRUE(page.lockedDuringSteps);
        EXPECT_FALSE(RF_CorrectionListsLocked());
        EXPECT_TRUE(page.errors.isEmpty()) << page.errors.join(u'\n').toStdString();

        ASSERT_TRUE(t.Scan(ListedCategories(), true));
        const QStringList again = CheckedFindings(e);
        for (const QString& f : fixed)
            EXPECT_FALSE(again.contains(f)) << "found again: " << f.toStdString();

        QString error;
        ASSERT_TRUE(ImportRegFile(WinPathToHostPath(QStringLiteral("C:\\users\\demo\\undo.reg")), error))
            << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before);
        t.engine.reset();
    }
    RF_ForgetScannedValues();
    RF_ResetSettings(services);
    TMachine::Close();
}

TEST_F(CorrectionDriver, AReadOnlyKeyEndsAsOneFailedEntry)
{
    const QStringList before = DumpWholeRegistry();
    MakeReadOnly(t, "HKEY_LOCAL_MACHINE\\Software\\Tool\tro\n");
    const TCorrectionReport report = Fix();
    EXPECT_EQ(E().iModifyCheckedOK, checked - 1);
    EXPECT_EQ(E().iModifyCheckedFailed, 1);
    EXPECT_EQ(report.CheckedOK, checked - 1) << "the report carries the counts the page shows";
    EXPECT_EQ(report.CheckedFailed, 1);
    EXPECT_EQ(report.Cycles, 3) << "the failed one is retried up to the cycle limit";
    TEntry* left = FindEntry(E(), QStringLiteral("Software\\Tool"), QStringLiteral("Log"));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->CheckStatus, TEntryCheckStatus::csCheckFailed);
    EXPECT_EQ(E().GetTotalCheckedEntriesCount(), 1);
    EXPECT_TRUE(ValueThere(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Tool"), QStringLiteral("Log")));
    // 3 steps per entry in the first cycle, then 2 per cycle for the one left.
    EXPECT_EQ(page.steps, 3 * checked + 2 * 2);

    // The page's status line from the counts.
    QByteArray lan = NumberedLanguageFile(200);
    lan.replace("M15=M15\r\n", "M15=Entries corrected: %d\r\n");
    lan.replace("M140=M140\r\n", "M140=Entries not corrected: %d\r\n");
    std::unique_ptr<TLang> lang = LoadLang(t.m, lan);
    ASSERT_NE(lang, nullptr);
    RF_SetLang(services, lang.get());
    EXPECT_EQ(RF_CorrectionResultText(services, E().iModifyCheckedOK, E().iModifyCheckedFailed),
              QStringLiteral("Entries corrected: 3   Entries not corrected: 1"));
    EXPECT_EQ(RF_CorrectionResultText(services, 5, 0), QStringLiteral("Entries corrected: 5"));
    RF_SetLang(services, nullptr);

    // With the key writable again, the undo file restores what was changed.
    ASSERT_TRUE(TMachine::Current().Registry().Flush());
    ASSERT_TRUE(QFile::remove(t.m.HostPath(QStringLiteral("corvenna-keysecurity.txt"))));
    TMachine::Open(t.m.Path());
    QString error;
    ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}

TEST_F(CorrectionDriver, AnEntryHandledWithAnotherCategorysEntryIsCountedApart)
{
    // The run value "Gone" is listed as a path and as a run entry; the run entry chose to get new
    // data, the path (which leads the value) to be deleted. The value is deleted once; the run
    // entry leaves with it, neither corrected as it chose nor failed, and the counts say so.
    TEntry* path = nullptr;
    TEntry* run = nullptr;
    for (int c : {int(etInvalidPath), int(etRunEntries)})
        for (void* p : *E().EntryList(TEntryType(c))) {
            auto* entry = static_cast<TEntry*>(p);
            if (entry->ValueName == QStringLiteral("Gone"))
                (c == int(etInvalidPath) ? path : run) = entry;
        }
    ASSERT_TRUE(path && run);
    SetEntrySelectedCorrection(run,
                               AddEntryUserStrCorrection(run, QStringLiteral("C:\\Program Files\\Good\\good.exe")));
    ASSERT_EQ(GetEntryTargetLead(run), path);
    ASSERT_EQ(GetEntrySelectedCorrectionAction(path), TCorrectionAction::caDelete);
    ASSERT_TRUE(path->Checked && run->Checked);

    const TCorrectionReport report = Fix();
    EXPECT_EQ(report.CheckedOK, checked - 1);
    EXPECT_EQ(report.Together, 1);
    EXPECT_EQ(report.CheckedFailed, 0);
    EXPECT_EQ(report.CheckedOK + report.Together + report.CheckedFailed, checked) << "the counts add up";
    EXPECT_FALSE(ValueThere(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                            QStringLiteral("Gone")));
    EXPECT_EQ(
        FindEntry(E(), QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"), QStringLiteral("Gone")),
        nullptr)
        << "both left the lists";

    // The page's status line names them.
    QByteArray lan = NumberedLanguageFile(200);
    lan.replace("M15=M15\r\n", "M15=Entries corrected: %d\r\n");
    lan.replace("M140=M140\r\n", "M140=Not corrected: %d\r\n");
    lan.replace("M164=M164\r\n", "M164=Handled together with another category's entry: %d\r\n");
    std::unique_ptr<TLang> lang = LoadLang(t.m, lan);
    ASSERT_NE(lang, nullptr);
    RF_SetLang(services, lang.get());
    struct TCase
    {
        int ok, failed, together;
        const char* text;
    };
    const TCase cases[] = {
        {report.CheckedOK, report.CheckedFailed, report.Together,
         "Entries corrected: 3   Handled together with another category's entry: 1"},
        {2, 1, 1, "Entries corrected: 2   Handled together with another category's entry: 1   Not corrected: 1"},
        {4, 0, 0, "Entries corrected: 4"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RF_CorrectionResultText(services, c.ok, c.failed, c.together), QString::fromLatin1(c.text));
    RF_SetLang(services, nullptr);
}

TEST_F(CorrectionDriver, ARefusedKeyDeletionIsNoConfirmationWhenTheKeyHasNoDefaultValue)
{
    // Keys found for deletion that have no default value and turn read-only: an empty key, and an
    // application path whose default value is missing (its list deletes the whole key).
    struct TCase
    {
        TEntryType category;
        QString key;
        TErrorSet errors;
    };
    const std::vector<TCase> cases = {
        {etSrchMatch, QStringLiteral("Software\\Empty"),
         TErrorSet{TErrorType::itEmptyKey, TErrorType::itInvalidKeyName}},
        {etInvalidAppPath, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone.exe"),
         TErrorSet{TErrorType::itAppPathDefaultEmpty, TErrorType::itInvalidValueData}},
    };
    QByteArray rules;
    std::vector<TEntry*> planted;
    for (const TCase& c : cases) {
        HKEY key = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, c.key, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
        if (c.category == etInvalidAppPath) {
            ASSERT_EQ(RegSetValueBytes(key, QStringLiteral("Path"), REG_SZ, QByteArray("C\0:\0\0\0", 6)),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
        TEntries* list = E().EntryList(c.category);
        ASSERT_NE(list, nullptr);
        TEntry* entry = list->AddNewEntry();
        InitEntry(entry, HKEY_CURRENT_USER, {}, c.key, {}, {}, {}, {}, {}, ieRootKey | ieKeyPath);
        entry->EntryType = c.category;
        entry->ErrorSet = c.errors;
        SetEntrySelectedCorrection(
            entry, AddEntryCorrection(entry, TCorrectionAction::caDelete, TCorrectionTypeDescr::tcsDeleteEmpty));
        SetEntryChecked(entry, true);
        planted.push_back(entry);
        rules += "HKEY_CURRENT_USER\\" + c.key.toUtf8() + "\tro\n";
    }
    MakeReadOnly(t, rules);

    (void)Fix();
    EXPECT_EQ(E().iModifyCheckedFailed, int(cases.size()));
    EXPECT_EQ(E().iModifyCheckedOK, checked);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].key.toStdString());
        EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, cases[i].key));
        EXPECT_FALSE(page.removed.contains(cases[i].key + u'|'));
        EXPECT_EQ(FindEntry(E(), cases[i].key, {}), planted[i]);
        EXPECT_EQ(planted[i]->CheckStatus, TEntryCheckStatus::csCheckFailed);
    }
}

TEST_F(CorrectionDriver, AValueChangedSinceTheScanIsSkippedAndReported)
{
    // Log gets other text (what the scan read tells), Recent the same text as another type, and
    // the shared DLL's count another number (what was recorded at the end of the scan tells).
    const QString shared = QStringLiteral("C:\\Program Files\\Gone\\shared.dll");
    const QString sharedKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs");
    const auto text = [](const QString& s) {
        return QByteArray(reinterpret_cast<const char*>(s.utf16()), (s.size() + 1) * 2);
    };
    struct TChange
    {
        HKEY root;
        QString key;
        QString name;
        DWORD type;
        QByteArray data;
    };
    const std::vector<TChange> changes = {
        {HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Tool"), QStringLiteral("Log"), REG_SZ,
         text(QStringLiteral("C:\\Program Files\\Good\\other.log"))},
        {HKEY_CURRENT_USER, QStringLiteral("Software\\Tool"), QStringLiteral("Recent"), REG_EXPAND_SZ,
         text(QStringLiteral("C:\\Docs\\gone.txt"))},
        {HKEY_LOCAL_MACHINE, sharedKey, shared, REG_DWORD, QByteArray("\x02\0\0\0", 4)},
    };
    for (const TChange& c : changes) {
        HKEY key = 0;
        ASSERT_EQ(RegOpenKeyExW(c.root, c.key, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueBytes(key, c.name, c.type, c.data), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    const QStringList changed = DumpWholeRegistry();

    const TCorrectionReport report = Fix();
    page.skipped.sort();
    // The shared-DLL value is not checked (its categories disagree on it): not part of the fix.
    EXPECT_EQ(page.skipped, (QStringList{ToolLog, ToolRecent}));
    EXPECT_EQ(report.Skipped, 2);
    EXPECT_EQ(E().iModifyCheckedOK, checked - 2);
    EXPECT_EQ(E().iModifyCheckedFailed, 0);
    for (const TChange& c : changes) {
        DWORD type = 0;
        EXPECT_EQ(ReadValueData(c.root, c.key, c.name, &type), c.data) << c.name.toStdString();
        EXPECT_EQ(type, c.type);
        EXPECT_NE(FindEntry(E(), c.key, c.name), nullptr) << "a skipped entry stays in the view";
    }
    EXPECT_NE(DumpWholeRegistry(), changed) << "the other entries were fixed";
}

// A scan thread reads each value it reports as it reports it: a change made after that is caught
// even when the values are recorded again once the change is made (here, the same text as another
// type, which the text the scan read cannot tell).
TEST_F(CorrectionDriver, AValueChangedBeforeTheRecordIsSkippedByTheScanThreadsRecord)
{
    ASSERT_TRUE(E().UseRegThreads);
    const QString recent = QStringLiteral("C:\\Docs\\gone.txt");
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\Tool"), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const QByteArray data(reinterpret_cast<const char*>(recent.utf16()), (recent.size() + 1) * 2);
    ASSERT_EQ(RegSetValueBytes(key, QStringLiteral("Recent"), REG_EXPAND_SZ, data), ERROR_SUCCESS);
    RegCloseKey(key);
    RF_RememberScannedValues(E());

    const TCorrectionReport report = Fix();
    EXPECT_EQ(page.skipped, QStringList{ToolRecent});
    EXPECT_EQ(report.Skipped, 1);
    DWORD type = 0;
    EXPECT_EQ(ReadValueData(HKEY_CURRENT_USER, QStringLiteral("Software\\Tool"), QStringLiteral("Recent"), &type),
              data);
    EXPECT_EQ(type, DWORD(REG_EXPAND_SZ));
}

TEST_F(CorrectionDriver, NothingChangesWithoutASafeUndoFile)
{
    struct TCase
    {
        const char* name;
        QString undoFile;
        bool overwrite;
        QString existing;         ///< the file under drive_c written first, when not empty
        QByteArray existingBytes; ///< its bytes
    };
    const std::vector<TCase> cases = {
        {"missing folder", QStringLiteral("C:\\nowhere\\undo.reg"), true, {}, {}},
        {"no undo file", QString(), true, {}, {}},
        {"a folder, not a file", QStringLiteral("C:\\"), true, {}, {}},
        {"existing file is no undo text", QStringLiteral("C:\\notes.reg"), false, QStringLiteral("notes.reg"),
         QByteArray("just some notes\r\n")},
    };
    const QStringList before = DumpWholeRegistry();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.existing.isEmpty()) {
            QFile f(t.m.HostPath(QStringLiteral("drive_c/") + c.existing));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.existingBytes);
        }
        page = TPageRecorder();
        const TCorrectionReport report = ChangeKeys1(E(), page.Request(c.undoFile, c.overwrite));
        EXPECT_FALSE(report.Ran);
        EXPECT_TRUE(report.Aborted);
        EXPECT_FALSE(page.errors.isEmpty());
        EXPECT_TRUE(page.removed.isEmpty());
        EXPECT_EQ(E().GetTotalCheckedEntriesCount(), checked);
        EXPECT_EQ(DumpWholeRegistry(), before);
        EXPECT_EQ(page.busy, (std::vector<bool>{true, false}));
        EXPECT_EQ(page.groupsChanged, 0);
        if (!c.existing.isEmpty()) {
            EXPECT_EQ(ReadHostFile(t.m.HostPath(QStringLiteral("drive_c/") + c.existing)), c.existingBytes);
        }
    }
}

TEST_F(CorrectionDriver, EntriesCheckedOrRetargetedDuringTheFixAreLeftAlone)
{
    TEntry* recent = FindEntry(E(), QStringLiteral("Software\\Tool"), QStringLiteral("Recent"));
    TEntry* log = FindEntry(E(), QStringLiteral("Software\\Tool"), QStringLiteral("Log"));
    ASSERT_TRUE(recent && log);
    SetEntryChecked(recent, false);
    const int leave = FindEntryCorrectionByAction(log, TCorrectionAction::caLeave);
    // While the undo pass runs, the page checks Recent again and gives Log another correction.
    bool done = false;
    page.onStep = [&] {
        if (done)
            return;
        done = true;
        SetEntryChecked(recent, true);
        SetEntrySelectedCorrection(log, leave);
    };
    // A second fix started from a page event meanwhile is refused and disturbs nothing.
    int refused = 0;
    page.onStep = [&, first = page.onStep] {
        first();
        try {
            (void)Fix();
        } catch (const ECvnException&) {
            ++refused;
        }
    };
    const TCorrectionReport report = Fix();
    EXPECT_EQ(refused, page.steps);
    EXPECT_TRUE(report.Ran);
    EXPECT_TRUE(ValueThere(HKEY_CURRENT_USER, QStringLiteral("Software\\Tool"), QStringLiteral("Recent")))
        << "an entry checked after the work set was fixed is not changed";
    EXPECT_TRUE(ValueThere(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Tool"), QStringLiteral("Log")))
        << "an entry given another correction after its undo lines were written is not changed";
    EXPECT_EQ(E().iModifyCheckedOK, checked - 2);
    EXPECT_EQ(page.skipped, QStringList{ToolLog});
    EXPECT_EQ(page.progressMax, 3 * (checked - 1));
}

TEST_F(CorrectionDriver, AnErrorInTheUndoPassLeavesTheRestOfItsCategoryUnchanged)
{
    // The first step of the undo pass (after the first entry of category 0, the paths) raises,
    // as a page event could.
    const QStringList before = DumpWholeRegistry();
    bool thrown = false;
    page.onStep = [&] {
        if (!thrown) {
            thrown = true;
            throw ECvnException(QStringLiteral("page event failed"));
        }
    };
    const TEntries* paths = E().EntryList(etInvalidPath);
    const int inPaths = paths->CheckedCount();
    ASSERT_GE(inPaths, 2);
    // The other entries of the same targets (listed under another category too) follow them.
    int followers = 0;
    {
        TMyListNode* node = nullptr;
        bool first = true;
        for (TEntry* e = paths->GetFirstChecked(node); e; e = paths->GetNextChecked(node), first = false)
            if (!first)
                followers += int(GetEntryTwins(e).size());
    }
    ASSERT_GE(followers, 1) << "the run value is listed under the paths and the run entries";
    const TCorrectionReport report = Fix();
    EXPECT_TRUE(report.Ran);
    EXPECT_EQ(E().iModifyCheckedOK, checked - (inPaths - 1) - followers) << "only the first paths entry has undo lines";
    EXPECT_EQ(E().iModifyCheckedFailed, 0);
    ASSERT_EQ(paths->CheckedCount(), inPaths - 1);
    TMyListNode* node = nullptr;
    for (TEntry* left = paths->GetFirstChecked(node); left; left = paths->GetNextChecked(node)) {
        EXPECT_EQ(left->CheckStatus, TEntryCheckStatus::csFound) << "never changed, never checked";
        // Its value is there: no entry of another category changes a target through its back.
        EXPECT_TRUE(ValueThere(left->RootKey, left->KeyPath, left->ValueName))
            << left->KeyPath.toStdString() << " " << left->ValueName.toStdString();
        for (const TEntry* twin : GetEntryTwins(left))
            EXPECT_EQ(twin->CheckStatus, TEntryCheckStatus::csFound);
    }
    QString error;
    ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}

TEST_F(CorrectionDriver, FlushesReplaceOnlyChangedHivesAtomically)
{
    // Only the machine hive changes: the Log value is the only checked entry.
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *E().EntryList(TEntryType(c)))
            SetEntryChecked(static_cast<TEntry*>(p), false);
    SetEntryChecked(FindEntry(E(), QStringLiteral("Software\\Tool"), QStringLiteral("Log")), true);
    ASSERT_TRUE(TMachine::Current().Registry().Flush());
    const QByteArray userBefore = ReadHostFile(t.m.HostPath(QStringLiteral("user.reg")));
    const QByteArray systemBefore = ReadHostFile(t.m.HostPath(QStringLiteral("system.reg")));

    // The last step of the save fails: the hive file stays whole and the user hears of it.
    QStringList steps;
    TRegistryStore::SetSaveFaultHook([&](TRegistryStore::TSaveStep s, const QString& file) {
        steps << QFileInfo(file).fileName() + u':' + QString::number(int(s));
        return s != TRegistryStore::TSaveStep::ssRenamed;
    });
    E().MaxCheckModifyCycles = 1;
    const TCorrectionReport report = Fix();
    TRegistryStore::SetSaveFaultHook({});
    EXPECT_TRUE(report.FlushFailed);
    EXPECT_EQ(page.errors.size(), 1);
    EXPECT_EQ(steps, (QStringList{"system.reg:0", "system.reg:1", "system.reg:2", "system.reg:3", "system.reg:4"}))
        << "only the changed hive is written, through a temporary file renamed over it";
    EXPECT_EQ(ReadHostFile(t.m.HostPath(QStringLiteral("system.reg"))), systemBefore);
    EXPECT_EQ(ReadHostFile(t.m.HostPath(QStringLiteral("user.reg"))), userBefore);
    // The registry in memory is given the files' content back: the value is there again, nothing
    // counts as corrected, and the machine is read-only with the reason.
    EXPECT_TRUE(ValueThere(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Tool"), QStringLiteral("Log")));
    EXPECT_EQ(E().iModifyCheckedOK, 0);
    EXPECT_EQ(E().iModifyCheckedFailed, 1);
    EXPECT_NE(FindEntry(E(), QStringLiteral("Software\\Tool"), QStringLiteral("Log")), nullptr);
    EXPECT_FALSE(TMachine::Current().Registry().ReadOnlyReason().isEmpty());
    EXPECT_TRUE(report.Error.contains(QStringLiteral("read-only"))) << report.Error.toStdString();
    HKEY key = 0;
    EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\After"), 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS)
        << "nothing is written any more";
    ASSERT_TRUE(TMachine::Current().Registry().Flush());
    EXPECT_EQ(ReadHostFile(t.m.HostPath(QStringLiteral("system.reg"))), systemBefore);
}

TEST_F(CorrectionDriver, UnboundHooksOrNothingCheckedRunNothing)
{
    TFixRequest bare;
    bare.UndoFile = QStringLiteral("C:\\undo.reg");
    bare.Hooks.ProgressVisible = [](bool) {};
    bool thrown = false;
    try {
        (void)CorrectAll(E(), bare);
    } catch (const ECvnException& ex) {
        thrown = ex.Message() == QStringLiteral("Correction vars were not initialized.");
    }
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(RF_CorrectionListsLocked());

    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *E().EntryList(TEntryType(c)))
            SetEntryChecked(static_cast<TEntry*>(p), false);
    const QStringList before = DumpWholeRegistry();
    const TCorrectionReport report = Fix();
    EXPECT_FALSE(report.Ran);
    EXPECT_TRUE(page.busy.empty());
    EXPECT_FALSE(FileExistsW(QStringLiteral("C:\\undo.reg")));
    EXPECT_EQ(DumpWholeRegistry(), before);
}

TEST_F(CorrectionDriver, WithoutNeedBackupNoUndoFileIsWritten)
{
    E().NeedBackup = false;
    E().MaxCheckModifyCycles = 0;
    const TCorrectionReport report = Fix();
    EXPECT_TRUE(report.Ran);
    EXPECT_EQ(page.progressMax, 2 * checked);
    EXPECT_EQ(E().iModifyCheckedOK, checked);
    EXPECT_EQ(report.Cycles, 1);
    EXPECT_FALSE(FileExistsW(QStringLiteral("C:\\undo.reg")));
}

TEST(CorrectionDriverUndoFile, AddingToAnExistingFileReplacesItByRename)
{
    TTempMachine m;
    m.Open();
    const QByteArray oldText = QByteArray("Windows Registry Editor Version 5.00\r\n\r\n"
                                          "[HKEY_CURRENT_USER\\Software\\Old]\r\n\"A\"=\"1\"\r\n\r\n");
    const QString host = m.HostPath(QStringLiteral("drive_c/undo.reg"));
    {
        QFile f(host);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(oldText);
    }
    // A reader holding the old file keeps seeing it whole: the new text goes to another file that
    // is renamed over it, never written into it.
    QFile reader(host);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));

    TWStrList lines;
    for (const char* l :
         {"Windows Registry Editor Version 5.00", "", "[HKEY_CURRENT_USER\\Software\\New]", "\"B\"=\"2\"", ""})
        lines.Add(QString::fromLatin1(l));
    QString error;
    ASSERT_TRUE(RF_WriteUndoFile(lines, QStringLiteral("C:\\undo.reg"), false, &error)) << error.toStdString();
    EXPECT_EQ(reader.readAll(), oldText);

    TRegKeyTree tree;
    ASSERT_TRUE(tree.LoadFromFile(host, &error)) << error.toStdString();
    TWStrList back;
    ASSERT_TRUE(back.LoadFromFile(QStringLiteral("C:\\undo.reg")));
    const QString text = back.Text();
    EXPECT_LT(text.indexOf(QStringLiteral("Software\\New")), text.indexOf(QStringLiteral("Software\\Old")))
        << "the new blocks come first, the old ones stay";
    EXPECT_EQ(text.count(QStringLiteral("Windows Registry Editor Version 5.00")), 1);

    // A write that fails half-way (the disk is full) leaves the old undo file whole: the merged text
    // goes to another file first, the old one is never deleted before.
    const QByteArray merged = ReadHostFile(host);
    {
        struct rlimit old
        {
        };
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = rlim_t(merged.size() + 16);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        EXPECT_FALSE(RF_WriteUndoFile(lines, QStringLiteral("C:\\undo.reg"), false, &error));
        (void)setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
    }
    EXPECT_EQ(ReadHostFile(host), merged);

    // Older-format lines are written as version 5.00 text and still read back as written.
    TWStrList v4;
    for (const char* l : {"REGEDIT4", "", "[HKEY_CURRENT_USER\\Software\\Four]", "\"C\"=\"3\"", ""})
        v4.Add(QString::fromLatin1(l));
    EXPECT_TRUE(RF_WriteUndoFile(v4, QStringLiteral("C:\\four.reg"), true, &error)) << error.toStdString();

    // A file that is no undo text is never added to, and stays as it was.
    const QString notes = m.HostPath(QStringLiteral("drive_c/notes.reg"));
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("my notes");
    }
    EXPECT_FALSE(RF_WriteUndoFile(lines, QStringLiteral("C:\\notes.reg"), false, &error));
    EXPECT_EQ(ReadHostFile(notes), QByteArray("my notes"));
}

TEST_F(CorrectionDriver, AnEntryWithoutAChosenCorrectionIsReportedNotCorrected)
{
    TEntry* recent = FindEntry(E(), QStringLiteral("Software\\Tool"), QStringLiteral("Recent"));
    ASSERT_NE(recent, nullptr);
    SetEntrySelectedCorrection(recent, -1);
    (void)Fix();
    EXPECT_EQ(E().iModifyCheckedOK, checked - 1);
    EXPECT_EQ(E().iModifyCheckedFailed, 1);
    EXPECT_EQ(recent->CheckStatus, TEntryCheckStatus::csCheckFailed);
    EXPECT_TRUE(ValueThere(HKEY_CURRENT_USER, QStringLiteral("Software\\Tool"), QStringLiteral("Recent")));
}

TEST_F(CorrectionDriver, SinglePassesBackUpCorrectAndCheckInTurnAndTheUndoFileTakesThemBack)
{
    const QStringList before = DumpWholeRegistry();
    const QString undo = QStringLiteral("C:\\passes.reg");
    const TFixRequest request = page.Request(undo);

    // Refused: an unknown kind, and a backup pass without an undo file.
    EXPECT_FALSE(DoAllPass(E(), 3, true, request));
    QString why;
    EXPECT_FALSE(DoAllPass(E(), cpBackup, true, page.Request(QString()), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(FileExistsW(undo));

    // No entry has its undo lines yet: a correct pass changes nothing, but steps through them all.
    page.steps = 0;
    EXPECT_TRUE(DoAllPass(E(), cpCorrect, true, request));
    EXPECT_EQ(page.steps, checked);
    EXPECT_EQ(DumpWholeRegistry(), before);

    // The backup pass writes the undo file and changes nothing either; without progress reports
    // no step is made.
    page.steps = 0;
    EXPECT_TRUE(DoAllPass(E(), cpBackup, false, request, &why)) << why.toStdString();
    EXPECT_EQ(page.steps, 0);
    EXPECT_TRUE(FileExistsW(undo));
    EXPECT_EQ(DumpWholeRegistry(), before);

    // Correct, write the hives, check: the confirmed entries leave the engine through the hook.
    E().iModifyCheckedOK = 0;
    E().iModifyCheckedFailed = 0;
    EXPECT_TRUE(DoAllPass(E(), cpCorrect, true, request));
    EXPECT_NE(DumpWholeRegistry(), before);
    EXPECT_TRUE(RF_FlushRootKeys());
    EXPECT_TRUE(DoAllPass(E(), cpCheckModified, true, request));
    EXPECT_GT(E().iModifyCheckedOK, 0);
    EXPECT_EQ(E().iModifyCheckedFailed, 0);
    EXPECT_EQ(int(page.removed.size()), E().iModifyCheckedOK);
    EXPECT_EQ(E().GetTotalCheckedEntriesCount(), checked - E().iModifyCheckedOK);
    EXPECT_TRUE(page.errors.isEmpty()) << page.errors.join(u'\n').toStdString();

    QString error;
    ASSERT_TRUE(ImportRegFile(WinPathToHostPath(undo), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}
