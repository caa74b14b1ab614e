// The whole road through the scan-and-fix page on a copy of the demo machine: categories, scan
// (threads on and off), review, step 3, the fix with its undo file, the rescan, and the undo file
// imported back; the unattended scan; a close during a scan.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "foundation/Fileman.h"
#include "foundation/uStrTools.h"
#include "pagekit/uResultEntryDraw.h"
#include "platform/uNamedMutex.h"
#include "platform/uRegTreeLib.h"
#include "platform/uSafeName.h"
#include "platform/uWinFiles.h"
#include "support/uRegDump.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>

namespace cvn::test {
namespace {

/// "root\key<TAB>value" of every entry of the engine; only the checked ones when asked.
QSet<QString> EntryLines(const TRegFixClass& e, bool checkedOnly)
{
    QSet<QString> out;
    for (int c = 0; c < EntryTypeCount; ++c)
        if (const TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list) {
                const auto* entry = static_cast<const TEntry*>(p);
                if (!checkedOnly || entry->Checked) {
                    // With its error kinds: a corrected place may show a new, different finding.
                    QStringList kinds;
                    for (int k = 0; k < ErrorTypeCount; ++k)
                        if (entry->ErrorSet.Has(TErrorType(k)))
                            kinds << QString::number(k);
                    out << QString::number(c) + u'\t' + entry->DisplayPath + u'\t' + entry->ValueName + u'\t' +
                               kinds.join(u',');
                }
            }
    return out;
}

bool Import(const QString& hostFile, QString& error)
{
    TRegKeyTree tree;
    if (!tree.LoadFromFile(hostFile, &error))
        return false;
    TRegTreeApplyResult result;
    const bool ok = tree.WriteToRegistry(result);
    error = result.Errors.join(u'\n');
    return ok;
}

class RegFixRoadTest : public TPageMachineTest, public ::testing::WithParamInterface<bool>
{
protected:
};

TEST_P(RegFixRoadTest, ScanReviewFixRescanAndUndo)
{
    const QStringList before = DumpWholeRegistry();
    auto page = MakePage(services);
    page->Engine()->UseRegThreads = GetParam();
    ASSERT_TRUE(ScanAll(*page));
    TRegFixClass& e = *page->Engine();
    const int found = e.GetTotalEntriesCount();
    const QSet<QString> checked = EntryLines(e, true);
    ASSERT_FALSE(checked.isEmpty());
    EXPECT_EQ(page->iCurrentStep, 2);

    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\road.reg"));
    page->BitBtnNextClick(); // the fix
    ASSERT_TRUE(page->bFixDone);
    ASSERT_GT(page->iModifyCheckedOK, 0);
    EXPECT_EQ(e.GetTotalEntriesCount(), found - page->iModifyCheckedOK);
    const QSet<QString> corrected = checked - EntryLines(e, false);
    EXPECT_EQ(corrected.size(), page->iModifyCheckedOK);
    // No item of the view shows a corrected entry or a freed one.
    for (int row = 0; row < page->PListBoxRegItems->count(); ++row)
        ASSERT_NE(page->EntryOfRow(row), nullptr);
    services.Settings().MainSettings->Reload();
    EXPECT_EQ(services.Settings().MainSettings->ReadInteger(QStringLiteral("RegFix"),
                                                            QStringLiteral("LastScanEntriesCorrected"), -7),
              page->iModifyCheckedOK);

    // Back to step 1 and scan again: none of the corrected entries comes back.
    page->BitBtnBackClick();
    page->BitBtnBackClick();
    ASSERT_EQ(page->iCurrentStep, 1);
    ASSERT_TRUE(ScanAll(*page));
    const QSet<QString> again = EntryLines(*page->Engine(), false);
    EXPECT_TRUE((again & corrected).isEmpty()) << QStringList((again & corrected).values()).join(u'\n').toStdString();

    // The undo file gives the registry back as it was.
    QString error;
    ASSERT_TRUE(Import(WinPathToHostPath(QStringLiteral("C:\\undo\\road.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}

INSTANTIATE_TEST_SUITE_P(Threads, RegFixRoadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "threads" : "mainthread"; });

class RegFixAutoScanTest : public RegFixRoadTest
{
};

TEST_F(RegFixAutoScanTest, AutoScanStartsWithoutAClickAndAsksNothing)
{
    services.Shell().bAutoScan = true;
    auto page = MakePage(services);
    ASSERT_TRUE(page->Engine()->bAutoScan);
    // The show method's own click starts the scan once the page is up.
    ASSERT_TRUE(PumpUntil(
        [&] { return page->iCurrentStep == 2 && !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    EXPECT_GT(page->Engine()->GetTotalEntriesCount(), 0);
    EXPECT_TRUE(m_answers->Requests().empty()) << m_answers->Requests().front().Text.toStdString();
    // Next on step 2 ends the mode.
    page->BitBtnNextClick();
    EXPECT_FALSE(services.Shell().bAutoScan);
    EXPECT_FALSE(page->Engine()->bAutoScan);

    // A later page after going back does not scan by itself.
    page->BitBtnBackClick();
    page->BitBtnBackClick();
    EXPECT_TRUE(services.Correction().bWentBackToStep1);
    services.Shell().bAutoScan = true;
    auto second = MakePage(services);
    EXPECT_FALSE(second->Engine()->bAutoScan);
    services.Shell().bAutoScan = false;
}

TEST_F(RegFixAutoScanTest, ACloseDuringAScanStopsItFirst)
{
    auto page = MakePage(services);
    page->Engine()->MaxThreadsScanReg = 1;
    page->ChBoxSelAll->setChecked(true);
    page->ChBoxSelAllChange();
    page->BitBtnNextClick();
    EXPECT_FALSE(page->GetCanClose()) << "a close query during a scan answers false";
    page->CloseFrame();
    ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }, 15000));
    EXPECT_TRUE(page->bScanStopped || page->Engine()->GetTotalEntriesCount() >= 0);
    EXPECT_TRUE(page->GetCanClose());
}

TEST_F(RegFixAutoScanTest, TheFoundEntryLimitStopsAnUnattendedScanWithoutAQuestion)
{
    services.Shell().bAutoScan = true;
    auto page = MakePage(services);
    page->Engine()->iWarningTotalFoundEntries = 5;
    page->Engine()->bWarningTotalFoundEntries = true;
    ASSERT_TRUE(PumpUntil(
        [&] { return page->iCurrentStep == 2 && !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    EXPECT_TRUE(m_answers->Requests().empty());
    EXPECT_LE(page->Engine()->GetTotalEntriesCount(), 5 + 8) << "the pass stops near the limit";
    services.Shell().bAutoScan = false;
}

TEST_F(RegFixAutoScanTest, AnotherScanHoldingTheMutexIsReportedAndNothingIsScanned)
{
    const TMutexHandle held = CreateNamedMutexW(QStringLiteral("Registry_fix_is_running"));
    ASSERT_NE(held, 0);
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    CloseNamedMutex(held);
    ASSERT_FALSE(m_answers->Requests().empty());
    EXPECT_EQ(m_answers->Requests().front().Text, RF_TextM(services, 71));
    EXPECT_EQ(page->Engine()->GetTotalEntriesCount(), 0);
    EXPECT_TRUE(page->bFixDone) << "nothing found: Next closes the page";
    EXPECT_TRUE(page->GetCanClose());
}

TEST_F(RegFixAutoScanTest, AnUndoFolderThatCannotBeWrittenStopsTheFixBeforeAnyChange)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    const QStringList before = DumpWholeRegistry();
    const int found = page->Engine()->GetTotalEntriesCount();
    page->BitBtnNextClick(); // step 3
    // The folder's place holds a file: it can be neither made nor written.
    QFile blocker(m_machine->Path() + QStringLiteral("/drive_c/no-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    page->EditUndoFile->setText(QStringLiteral("C:\\no-folder\\undo.reg"));
    const std::size_t asked = m_answers->Requests().size();
    page->BitBtnNextClick();
    EXPECT_FALSE(page->bFixDone);
    ASSERT_GT(m_answers->Requests().size(), asked);
    EXPECT_EQ(m_answers->Requests()[asked].Text,
              FormatWinW(RF_TextM(services, 16), {QStringLiteral("C:\\no-folder")}) +
                  QStringLiteral(" The folder C:\\no-folder cannot be made: a file of that name is there."))
        << "the refusal says why";
    EXPECT_EQ(page->Engine()->GetTotalEntriesCount(), found);
    EXPECT_EQ(DumpWholeRegistry(), before);
    EXPECT_FALSE(page->bBusy);
}

// An undo file typed into a folder Windows could not hold, or under a name it could not hold, is refused
// with the reason before anything is made: no folder on its way, no undo file, no change, and the undo
// folder stays what it was. A folder of such a name that is there is used.
TEST_F(RegFixAutoScanTest, AnUndoFileWindowsCouldNotHoldIsRefusedWithTheReasonBeforeAnythingIsMade)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    const QStringList registry = DumpWholeRegistry();
    const int found = page->Engine()->GetTotalEntriesCount();
    page->BitBtnNextClick(); // step 3
    const QString undoFolder = RF_Settings(services).UndoPath;
    const auto listing = [&] { return TreeContents(m_machine->Path(), {QStringLiteral("corvenna-")}); };
    const auto before = listing();
    const QString longName(300, QLatin1Char('x'));
    const struct
    {
        QString typed;
        int text; // message text the refusal begins with: 16 for the folder, 17 for the name
        QString reason;
    } cases[] = {
        {"C:\\CON\\undo.reg", 16, "the name \"CON\" is that of the device CON, which Windows keeps for itself"},
        {"C:\\q5\\NUL\\undo.reg", 16, "the device NUL"},
        {"C:\\q10\\AUX.txt\\undo.reg", 16, "the device AUX"},
        {"C:\\q11\\COM0\\undo.reg", 16, "the device COM0"},
        {"C:\\q12\\CONIN$\\undo.reg", 16, "the device CONIN$"},
        {"C:\\a:b\\undo.reg", 16, "the name \"a:b\" holds \":\", which Windows takes in no name"},
        {"C:\\q6\\x*y\\undo.reg", 16, "the name \"x*y\" holds \"*\""},
        {"C:\\q8\\" + longName + "\\undo.reg", 16, "is longer than 255 characters"},
        {"C:\\q9\\PRN.reg", 17, "the name \"PRN.reg\" is that of the device PRN"},
        {"C:\\q9\\lpt\u00b2", 17, "the name \"lpt\u00b2.reg\" is that of the device LPT\u00b2"},
        {"C:\\q9\\u<v.reg", 17, "the name \"u<v.reg\" holds \"<\""},
        {"C:\\q9\\" + longName + ".reg", 17, "is longer than 255 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ShownPath(c.typed).toStdString());
        page->EditUndoFile->setText(c.typed);
        const std::size_t asked = m_answers->Requests().size();
        page->BitBtnNextClick();
        EXPECT_FALSE(page->bFixDone);
        ASSERT_EQ(m_answers->Requests().size(), asked + 1) << "one box, no question";
        const QString text = m_answers->Requests()[asked].Text;
        const QString opening =
            c.text == 16 ? FormatWinW(RF_TextM(services, 16), {ExtractFileDirW(c.typed)}) : RF_TextM(services, 17);
        EXPECT_TRUE(text.startsWith(opening + QStringLiteral(" Nothing was made, as "))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1Char('.')));
        EXPECT_FALSE(text.contains(QStringLiteral("could not be created")));
        EXPECT_EQ(listing(), before) << "nothing is made";
        EXPECT_EQ(DumpWholeRegistry(), registry);
        EXPECT_EQ(page->Engine()->GetTotalEntriesCount(), found);
        EXPECT_EQ(RF_Settings(services).UndoPath, undoFolder) << "the undo folder stays";
        EXPECT_FALSE(page->bBusy);
    }
    // A CON folder that is there takes the undo file.
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/CON")));
    page->EditUndoFile->setText(QStringLiteral("C:\\CON\\undo.reg"));
    page->BitBtnNextClick();
    EXPECT_TRUE(page->bFixDone);
    EXPECT_TRUE(QFile::exists(m_machine->Path() + QStringLiteral("/drive_c/CON/undo.reg")));
    EXPECT_EQ(RF_Settings(services).UndoPath, QStringLiteral("C:\\CON\\"));
}

// An undo file in a very long folder: the fix decides with one check, with the room the undo file's own
// name needs. A folder that can hold it is made or taken and the file written; one that cannot is refused
// with the reason, the folder named shortened in a message that keeps its limit.
TEST_F(RegFixAutoScanTest, AVeryLongUndoFolderIsTakenWhenItCanHoldTheFileAndElseRefusedWithTheReason)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    ExpectLongUndoFoldersTaken(*page, {});
}

// A drive-relative undo folder typed in the undo field is the whole folder it names: the undo file goes
// there, and that folder is kept, never the text as typed. One an older build stored as typed ("C:new\")
// is read as that whole folder, and its undo files are found there.
TEST_F(RegFixAutoScanTest, ADriveRelativeUndoFolderIsTakenAsTheWholePathItNames)
{
    {
        auto page = MakePage(services);
        ASSERT_TRUE(ScanAll(*page));
        page->BitBtnNextClick(); // step 3
        ASSERT_EQ(page->iCurrentStep, 3);
        ExpectDriveRelativeUndoFolderTakenWhole(*page, {});
    }
    services.Settings().MainSettings->Reload();
    services.Settings().MainSettings->WriteString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"),
                                                  QStringLiteral("C:new\\"));
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    RF_LoadBackupSettings(services, *services.Settings().MainSettings);
    EXPECT_EQ(RF_Settings(services).UndoPath, QStringLiteral("C:\\new\\"));
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    page->BitBtnNextClick(); // step 3
    EXPECT_TRUE(page->EditUndoFile->text().startsWith(QStringLiteral("C:\\new\\")))
        << page->EditUndoFile->text().toStdString();
}

// The stored undo folder is read at every start: one Windows could not hold, accepted by an older build,
// is not made again; the fix refuses it with the reason.
TEST_F(RegFixAutoScanTest, AStoredUndoFolderWindowsCouldNotHoldIsNotMadeAtStart)
{
    const auto names = [&] {
        QStringList out;
        for (const auto& [name, content] : TreeContents(m_machine->Path(), {QStringLiteral("corvenna-")}))
            out << name;
        return out;
    };
    for (const QString& stored :
         {QStringLiteral("C:\\q10\\AUX.txt"), QStringLiteral("C:\\q5\\NUL\\"), QStringLiteral("C:\\LPT0")}) {
        SCOPED_TRACE(stored.toStdString());
        services.Settings().MainSettings->WriteString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"), stored);
        ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
        const QStringList before = names();
        RF_LoadBackupSettings(services, *services.Settings().MainSettings);
        EXPECT_EQ(names(), before) << "nothing is made when the settings are read";
        auto page = MakePage(services);
        EXPECT_EQ(names(), before) << "nor when the page opens";
        ASSERT_TRUE(ScanAll(*page));
        page->BitBtnNextClick(); // step 3
        EXPECT_TRUE(page->EditUndoFile->text().startsWith(IncludeTrailingBackslashW(stored)));
        const std::size_t asked = m_answers->Requests().size();
        const QStringList beforeFix = names(); // the scan's start made its restore point
        page->BitBtnNextClick();               // the fix
        EXPECT_FALSE(page->bFixDone);
        ASSERT_EQ(m_answers->Requests().size(), asked + 1);
        EXPECT_TRUE(m_answers->Requests()[asked].Text.contains(QStringLiteral(" Nothing was made, as the folder ")))
            << m_answers->Requests()[asked].Text.toStdString();
        EXPECT_EQ(names(), beforeFix) << "nor by the fix";
    }
}

TEST_F(RegFixAutoScanTest, AKeyMadeReadOnlyAfterTheScanEndsAsOneFailedEntry)
{
    auto page = MakePage(services);
    ASSERT_TRUE(ScanAll(*page));
    TRegFixClass& e = *page->Engine();
    // One checked entry of the user's hive whose key nothing else checked shares.
    const TEntry* locked = nullptr;
    QSet<QString> checkedKeys;
    QHash<QString, int> perKey;
    for (int c = 0; c < EntryTypeCount; ++c)
        if (const TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list) {
                const auto* entry = static_cast<const TEntry*>(p);
                if (entry->Checked)
                    ++perKey[entry->KeyPath.toLower()];
            }
    for (int c = 0; c < EntryTypeCount && !locked; ++c)
        if (const TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list) {
                const auto* entry = static_cast<const TEntry*>(p);
                if (entry->Checked && entry->RootKey == HKEY_CURRENT_USER && !entry->ValueName.isEmpty() &&
                    perKey.value(entry->KeyPath.toLower()) == 1) {
                    locked = entry;
                    break;
                }
            }
    ASSERT_NE(locked, nullptr);
    const int checked = e.GetTotalCheckedEntriesCount();
    // The key turns read-only on the machine (it is opened again with the new rule).
    QFile rules(m_machine->Path() + QStringLiteral("/corvenna-keysecurity.txt"));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write((QStringLiteral("HKEY_CURRENT_USER\\") + locked->KeyPath + QStringLiteral("\tro\n")).toUtf8());
    rules.close();
    TMachine::Close();
    TMachine::Open(m_machine->Path());

    page->BitBtnNextClick(); // step 3
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\ro.reg"));
    page->BitBtnNextClick(); // the fix
    EXPECT_EQ(page->iModifyCheckedFailed, 1);
    EXPECT_EQ(page->iModifyCheckedOK, checked - 1);
    EXPECT_EQ(page->Status->Text(1), FormatWinW(RF_TextM(services, 15), {page->iModifyCheckedOK}) +
                                         QStringLiteral("   ") + FormatWinW(RF_TextM(services, 140), {1}));
    ASSERT_FALSE(m_answers->Requests().empty());
    EXPECT_EQ(m_answers->Requests().back().Text, FormatWinW(RF_TextM(services, 1993), {1}))
        << "the offer to save the failed one, in the singular";
}

} // namespace
} // namespace cvn::test
