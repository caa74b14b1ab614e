// Entries naming the same key or value are one target: the fixture machine's run value "Gone" is
// listed under "paths" and "runs", its shared-DLL counter under "paths" and "shrdlls". Checking,
// the chosen correction and exclusion apply to the whole target, and a fix changes it once.

#include "uRegFixClassTestSupport.h"

#include "foundation/uNTRegIniW_Storage.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinFiles.h"
#include "support/uRegDump.h"

#include <QFile>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

const QString RunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString SharedKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs");

TEntry* Find(const TRegFixClass& e, TEntryType category, const QString& value)
{
    for (void* p : *e.EntryList(category)) {
        auto* entry = static_cast<TEntry*>(p);
        if (entry->ValueName == value)
            return entry;
    }
    return nullptr;
}

/// The undo file as text (UTF-16LE with its mark).
QString UndoText(const TEngineMachine& t, const QString& name)
{
    QFile f(t.m.HostPath(QStringLiteral("drive_c/") + name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
}

struct TTwins
{
    TEngineMachine t;
    TRegFixClass* e = nullptr;
    TEntry* pathsRun = nullptr;
    TEntry* runsRun = nullptr;
    TEntry* pathsShared = nullptr;
    TEntry* shrdllsShared = nullptr;

    void Scan()
    {
        e = &t.Open();
        ASSERT_TRUE(t.Scan(FixtureCategories()));
        pathsRun = Find(*e, etInvalidPath, QStringLiteral("Gone"));
        runsRun = Find(*e, etRunEntries, QStringLiteral("Gone"));
        const QString dll = QStringLiteral("C:\\Program Files\\Gone\\shared.dll");
        pathsShared = Find(*e, etInvalidPath, dll);
        shrdllsShared = Find(*e, etInvalidSharedDLL, dll);
        ASSERT_TRUE(pathsRun && runsRun && pathsShared && shrdllsShared);
    }
};

void FixAndExpectLogSkipped(TTwins& w);

TEST(RegFixTargets, EntriesOfOneValueAreLinkedAndSayWhereElseTheyAreListed)
{
    TTwins w;
    ASSERT_NO_FATAL_FAILURE(w.Scan());
    EXPECT_EQ(GetEntryTwins(w.pathsRun), std::vector<TEntry*>{w.runsRun});
    EXPECT_EQ(GetEntryOtherCategories(w.runsRun), std::vector<TEntryType>{etInvalidPath});
    EXPECT_EQ(GetEntryOtherCategories(w.pathsShared), std::vector<TEntryType>{etInvalidSharedDLL});
    EXPECT_TRUE(GetEntryTwins(Find(*w.e, etInvalidPath, QStringLiteral("Log"))).empty());
    w.e->OnGroupCategoryCaption = [](QString& text, TEntryType c) {
        text = c == etRunEntries ? QStringLiteral("Run entries") : QStringLiteral("Other");
    };
    w.e->FillGroupCaptions();
    EXPECT_EQ(w.e->EntryAlsoListedText(w.pathsRun), QStringLiteral("Also listed under: Run entries"));
    EXPECT_TRUE(w.e->EntryAlsoListedText(Find(*w.e, etInvalidPath, QStringLiteral("Log"))).isEmpty());
    // Both start checked by default; the shared-DLL counter would start checked as a path only.
    EXPECT_TRUE(w.pathsRun->Checked && w.runsRun->Checked);
    EXPECT_FALSE(w.pathsShared->Checked);
    EXPECT_FALSE(w.shrdllsShared->Checked);
}

TEST(RegFixTargets, WhatTheUserChoseForOneEntryHoldsForTheTarget)
{
    // Each row: what the user does through one entry of the run value; whether the value is
    // still there after the fix.
    struct TCase
    {
        const char* name;
        std::function<void(TTwins&)> choose;
        bool valueStays;
    };
    const std::vector<TCase> cases{
        {"unchecked through the page's check box", [](TTwins& w) { SetEntryChecked(w.runsRun, false); }, true},
        {"unchecked through the engine", [](TTwins& w) { w.e->SetEntryChecked(w.pathsRun, false); }, true},
        {"left as it is",
         [](TTwins& w) { (void)w.e->SelectEntryCorrectionByAction(w.runsRun, TCorrectionAction::caLeave); }, true},
        {"excluded",
         [](TTwins& w) {
             QStringList texts;
             EXPECT_TRUE(w.e->ExcludeEntryTarget(w.runsRun, QStringLiteral("mine"), nullptr, texts));
             EXPECT_EQ(texts.size(), 2) << "both categories exclude it";
         },
         true},
        {"deleted", [](TTwins&) {}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTwins w;
        ASSERT_NO_FATAL_FAILURE(w.Scan());
        c.choose(w);
        TFixRunResult result;
        ASSERT_TRUE(w.e->FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result)) << result.Error.toStdString();
        EXPECT_EQ(result.Failed, 0);
        EXPECT_EQ(ValueThere(HKEY_LOCAL_MACHINE, RunKey, QStringLiteral("Gone")), c.valueStays);
        if (!c.valueStays) {
            // Changed once: one line of the undo file brings it back.
            EXPECT_EQ(UndoText(w.t, QStringLiteral("undo.reg")).count(QStringLiteral("\"Gone\"=")), 1);
            EXPECT_EQ(Find(*w.e, etInvalidPath, QStringLiteral("Gone")), nullptr);
            EXPECT_EQ(Find(*w.e, etRunEntries, QStringLiteral("Gone")), nullptr);
        }
    }
}

TEST(RegFixTargets, ExcludedTargetsAreFoundUnderNoCategory)
{
    TTwins w;
    ASSERT_NO_FATAL_FAILURE(w.Scan());
    TNTSettingsStorageW storage(QStringLiteral("C:\\exclusions.ini"), TStorageKind::skIniFile);
    QStringList texts;
    ASSERT_TRUE(w.e->ExcludeEntryTarget(w.pathsRun, QString(), &storage, texts));
    EXPECT_FALSE(w.runsRun->Checked);
    // The next scan reads the exclusions back from the storage.
    w.e->LoadExcludedRegEntriesFromSettings(&storage);
    w.e->FillAnalyseKeys();
    w.e->UseRegThreads = false;
    w.t.outcome = TScanOutcome();
    w.e->DoScanReg();
    ASSERT_TRUE(w.t.outcome.regFinished);
    EXPECT_NE(Find(*w.e, etInvalidPath, QStringLiteral("Log")), nullptr) << "a scan did run";
    EXPECT_EQ(Find(*w.e, etInvalidPath, QStringLiteral("Gone")), nullptr);
    EXPECT_EQ(Find(*w.e, etRunEntries, QStringLiteral("Gone")), nullptr);
}

TEST(RegFixTargets, TheChosenCorrectionIsMirroredAndApplied)
{
    TTwins w;
    ASSERT_NO_FATAL_FAILURE(w.Scan());
    // Checked by the user: the shared-DLL value is deleted once, through the entry chosen last.
    w.e->SetEntryChecked(w.shrdllsShared, true);
    EXPECT_TRUE(w.pathsShared->Checked);
    const int del = w.e->SelectEntryCorrectionByAction(w.shrdllsShared, TCorrectionAction::caDelete);
    ASSERT_GE(del, 0);
    EXPECT_EQ(GetEntrySelectedCorrectionAction(w.pathsShared), TCorrectionAction::caDelete);
    EXPECT_EQ(GetEntryTargetLead(w.pathsShared), w.shrdllsShared);
    const QStringList before = DumpWholeRegistry();
    TFixRunResult result;
    ASSERT_TRUE(w.e->FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result)) << result.Error.toStdString();
    EXPECT_EQ(result.Checked, 6);
    EXPECT_EQ(result.Corrected, 6);
    EXPECT_FALSE(ValueThere(HKEY_LOCAL_MACHINE, SharedKey, QStringLiteral("C:\\Program Files\\Gone\\shared.dll")));
    EXPECT_EQ(UndoText(w.t, QStringLiteral("undo.reg")).count(QStringLiteral("shared.dll\"=")), 1);
    QString error;
    ASSERT_TRUE(ImportRegFile(w.t.m.HostPath(QStringLiteral("drive_c/undo.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}

TEST(RegFixTargets, ADeletionAlreadyDoneIsSkippedWithoutAnUndoLine)
{
    // Someone else removed the value after the scan: in this process's registry, or in the hive
    // file through another instance whose change this one has not read. Nothing to change, nothing
    // to count, and no line that would bring it back.
    for (const bool otherInstance : {false, true}) {
        SCOPED_TRACE(otherInstance ? "another instance" : "this instance");
        TTwins w;
        ASSERT_NO_FATAL_FAILURE(w.Scan());
        TRegistryStore other(w.t.m.Path());
        TRegistryStore& store = otherInstance ? other : TMachine::Current().Registry();
        HKEY key = 0;
        ASSERT_EQ(store.OpenKey(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Tool"), 0, KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        ASSERT_EQ(store.DeleteValue(key, QStringLiteral("Log")), ERROR_SUCCESS);
        store.CloseKey(key);
        if (otherInstance) {
            QString why;
            ASSERT_TRUE(other.Flush(&why)) << why.toStdString();
            ASSERT_TRUE(ValueThere(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Tool"), QStringLiteral("Log")))
                << "this instance has not read it";
        }
        ASSERT_NO_FATAL_FAILURE(FixAndExpectLogSkipped(w));
    }
}

void FixAndExpectLogSkipped(TTwins& w)
{
    TFixRunResult result;
    ASSERT_TRUE(w.e->FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result)) << result.Error.toStdString();
    EXPECT_EQ(result.Checked, 4);
    EXPECT_EQ(result.AlreadyDone, 1);
    EXPECT_EQ(result.Corrected, 3);
    EXPECT_EQ(result.Failed, 0);
    EXPECT_FALSE(UndoText(w.t, QStringLiteral("undo.reg")).contains(QStringLiteral("\"Log\"")));
    EXPECT_EQ(Find(*w.e, etInvalidPath, QStringLiteral("Log")), nullptr);
}

} // namespace
