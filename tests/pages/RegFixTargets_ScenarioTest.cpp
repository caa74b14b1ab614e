// The fix from the scan-and-fix page on a copy of the demo machine, where one value is listed under
// two categories: what the user chooses for one of its entries (check box, correction menu,
// exclusion) holds for both, a fix changes it once, a target removed meanwhile by another
// instance is not counted, and a save that fails leaves nothing counted and the machine read-only.

#include "pages/uRegFix_Controls.h"

#include "support/uPagesDrawKit.h"
#include "uRegFixTestKit.h"

#include "engine/uRegFixExclusions.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uLastRun.h"
#include "pagekit/uResultEntryDraw.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"
#include "support/uRegDump.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>

namespace cvn::test {
namespace {

const QString UndoFile = QStringLiteral("C:\\undo\\targets.reg");

/// Shows the group holding the entry and returns its row there; -1 when no group shows it.
int ShowEntry(TCVN_RegFix& page, const TEntry* entry)
{
    for (int g = 0; g < page.PListBoxGroups->GetItemCount(); ++g) {
        page.Set_iGroupSelectedIndex(g);
        QApplication::processEvents();
        for (int r = 0; r < page.PListBoxRegItems->count(); ++r)
            if (page.EntryOfRow(r) == entry)
                return r;
    }
    return -1;
}

/// Makes the row the only highlighted one (the entry menu works on the highlighted rows).
void Highlight(TCVN_RegFix& page, int row)
{
    QListWidget* list = page.PListBoxRegItems;
    list->clearSelection();
    list->item(row)->setSelected(true);
    list->setCurrentRow(row, QItemSelectionModel::NoUpdate);
}

bool InLists(const TRegFixClass& e, const TEntry* entry)
{
    for (int c = 0; c < EntryTypeCount; ++c)
        if (const TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list)
                if (p == entry)
                    return true;
    return false;
}

QString HostUndoText(const TPageMachine& m)
{
    QFile f(m.Path() + QStringLiteral("/drive_c/undo/targets.reg"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
}

/// How many lines of the undo file give the value back: its name under its key's section.
int UndoLinesOfValue(const QString& undo, HKEY root, const QString& keyPath, const QString& name)
{
    const QString section = u'[' + RootKeyToNameW(root) + u'\\' + TrimCharW(keyPath, u'\\') + u']';
    int count = 0;
    bool inSection = false;
    for (const QString& line : undo.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(u'['))
            inSection = line.compare(section, Qt::CaseInsensitive) == 0;
        else if (inSection && line.startsWith(u'"' + name + QStringLiteral("\"=")))
            ++count;
    }
    return count;
}

class RegFixTargetsTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_machine = std::make_unique<TPageMachine>(services);
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
        m_dm = std::make_unique<TDM_cvn>(services, nullptr);
        m_page = MakePage(services);
        ASSERT_TRUE(ScanAll(*m_page));
        QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
        // A value listed under two categories.
        TRegFixClass& e = *m_page->Engine();
        for (int c = 0; c < EntryTypeCount && !a; ++c)
            if (TEntries* list = e.EntryList(TEntryType(c)))
                for (void* p : *list) {
                    auto* entry = static_cast<TEntry*>(p);
                    const std::vector<TEntry*> twins = GetEntryTwins(entry);
                    if (!entry->ValueName.isEmpty() && twins.size() == 1 && entry->HasWriteAccess &&
                        twins.front()->EntryType != entry->EntryType) {
                        a = entry;
                        b = twins.front();
                        break;
                    }
                }
        ASSERT_TRUE(a && b) << "the demo machine lists a value under two categories";
        root = a->RootKey;
        keyPath = a->KeyPath;
        name = a->ValueName;
        ASSERT_TRUE(ValueThere(root, keyPath, name));
        // Both checked through the page's check box of one of them, with a deletion chosen.
        const int row = ShowEntry(*m_page, b);
        ASSERT_GE(row, 0);
        m_page->PListBoxRegItems->item(row)->setCheckState(Qt::Checked);
        ASSERT_TRUE(a->Checked && b->Checked) << "checking one entry checks the target";
        ASSERT_GE(e.SelectEntryCorrectionByAction(a, TCorrectionAction::caDelete), 0);
    }
    void TearDown() override
    {
        TRegistryStore::SetSaveFaultHook({});
        m_page.reset();
        m_dm.reset();
        m_answers.reset();
        m_machine.reset();
        a = b = nullptr;
    }

    void Fix()
    {
        TCVN_RegFix& page = *m_page;
        page.BitBtnNextClick(); // step 3
        ASSERT_EQ(page.iCurrentStep, 3);
        page.EditUndoFile->setText(UndoFile);
        page.BitBtnNextClick();
        ASSERT_FALSE(page.bBusy);
    }

    /// The test's services object: made first, freed last.
    TCvnServices services;
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
    std::unique_ptr<TDM_cvn> m_dm;
    std::unique_ptr<TCVN_RegFix> m_page;
    TEntry* a = nullptr;
    TEntry* b = nullptr;
    HKEY root = 0;
    QString keyPath;
    QString name;
};

} // namespace

TEST_F(RegFixTargetsTest, WhatTheUserChoosesThroughOneEntryHoldsForTheOther)
{
    // The delegate draws where else the entry is listed.
    const TEntryItemDelegate* d = EntryDelegate(m_page->PListBoxRegItems);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(bool(d->AlsoListedText));
    EXPECT_TRUE(d->AlsoListedText(a).startsWith(QStringLiteral("Also listed under: ")))
        << d->AlsoListedText(a).toStdString();
    EXPECT_EQ(d->AlsoListedText(a), m_page->Engine()->EntryAlsoListedText(a));
    const int shown = ShowEntry(*m_page, a);
    ASSERT_GE(shown, 0);
    m_page->PListBoxRegItems->scrollToItem(m_page->PListBoxRegItems->item(shown));
    QApplication::processEvents();
    m_page->grab().save(PictureFolder() + QStringLiteral("/regfix_also_listed.png"));

    // Each row: what the user does through entry b (the one not chosen last); whether the value
    // stays after the fix.
    struct TCase
    {
        const char* name;
        std::function<void(RegFixTargetsTest&)> choose;
        bool valueStays;
    };
    const std::vector<TCase> cases{
        {"unchecked through its check box",
         [](RegFixTargetsTest& t) {
             const int row = ShowEntry(*t.m_page, t.b);
             ASSERT_GE(row, 0);
             t.m_page->PListBoxRegItems->item(row)->setCheckState(Qt::Unchecked);
         },
         true},
        {"left as it is through the entry menu",
         [](RegFixTargetsTest& t) {
             const int row = ShowEntry(*t.m_page, t.b);
             ASSERT_GE(row, 0);
             Highlight(*t.m_page, row);
             DM_cvn(t.services)->miSetcorrectionToLeave->trigger();
             EXPECT_EQ(GetEntrySelectedCorrectionAction(t.a), TCorrectionAction::caLeave);
         },
         true},
        {"excluded through the entry menu",
         [](RegFixTargetsTest& t) {
             const int row = ShowEntry(*t.m_page, t.b);
             ASSERT_GE(row, 0);
             Highlight(*t.m_page, row);
             t.m_answers->Push(TMsgBoxAnswer(IDYES));
             t.m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK), QStringLiteral("mine")));
             DM_cvn(t.services)->miAddtoexcludedentrieslist->trigger();
             EXPECT_FALSE(t.a->Checked);
             EXPECT_EQ(GetEntrySelectedCorrectionAction(t.a), TCorrectionAction::caLeave);
             // Excluded under both categories, for the next scan.
             for (const TEntry* e : {t.a, t.b}) {
                 TWStrList names;
                 t.services.Settings().ExclSettings->ReadSection(
                     t.m_page->Engine()->Exclusions().UserExclSections(e->EntryType), &names);
                 EXPECT_EQ(names.GetCount(), 1) << int(e->EntryType);
             }
         },
         true},
        {"fixed", [](RegFixTargetsTest&) {}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (i > 0)
            SetUp();
        if (HasFatalFailure())
            return;
        cases[i].choose(*this);
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(Fix());
        EXPECT_EQ(ValueThere(root, keyPath, name), cases[i].valueStays);
        const TRegFixClass& e = *m_page->Engine();
        if (cases[i].valueStays) {
            EXPECT_TRUE(InLists(e, a) && InLists(e, b)) << "both entries stay in the view";
            EXPECT_FALSE(a->Checked || b->Checked);
            EXPECT_EQ(UndoLinesOfValue(HostUndoText(*m_machine), root, keyPath, name), 0);
        } else {
            EXPECT_FALSE(InLists(e, a) || InLists(e, b)) << "both entries leave the view";
            EXPECT_EQ(UndoLinesOfValue(HostUndoText(*m_machine), root, keyPath, name), 1) << "changed once";
        }
        TearDown();
    }
}

TEST_F(RegFixTargetsTest, ATargetRemovedByAnotherInstanceIsNotCountedNorWrittenBack)
{
    const int checked = m_page->Engine()->GetTotalCheckedEntriesCount();
    {
        TRegistryStore other(m_machine->Path());
        HKEY key = 0;
        ASSERT_EQ(other.OpenKey(root, keyPath, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        ASSERT_EQ(other.DeleteValue(key, name), ERROR_SUCCESS);
        other.CloseKey(key);
        QString why;
        ASSERT_TRUE(other.Flush(&why)) << why.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(Fix());
    const TRegFixClass& e = *m_page->Engine();
    EXPECT_FALSE(InLists(e, a) || InLists(e, b)) << "nothing is left to do for it";
    EXPECT_EQ(m_page->iModifyCheckedOK, checked - 2) << "its two entries are not counted";
    EXPECT_EQ(m_page->iModifyCheckedFailed, 0);
    EXPECT_EQ(UndoLinesOfValue(HostUndoText(*m_machine), root, keyPath, name), 0)
        << "an import of the undo file would bring it back";
}

TEST_F(RegFixTargetsTest, ASaveThatFailsCountsNothingAndLeavesTheMachineReadOnly)
{
    TRegFixClass& e = *m_page->Engine();
    const int found = e.GetTotalEntriesCount();
    const int checked = e.GetTotalCheckedEntriesCount();
    const int correctedBefore = RF_Settings(services).LastScanEntriesCorrected;
    const QByteArray systemBefore = ReadHostFile(m_machine->Path() + QStringLiteral("/system.reg"));
    const QByteArray userBefore = ReadHostFile(m_machine->Path() + QStringLiteral("/user.reg"));
    // Every hive replacement fails at its last step, as when another program holds the files.
    TRegistryStore::SetSaveFaultHook(
        [](TRegistryStore::TSaveStep s, const QString&) { return s != TRegistryStore::TSaveStep::ssRenamed; });
    ASSERT_NO_FATAL_FAILURE(Fix());
    TRegistryStore::SetSaveFaultHook({});

    EXPECT_EQ(m_page->iModifyCheckedOK, 0);
    EXPECT_EQ(RF_Settings(services).LastScanEntriesCorrected, std::max(0, correctedBefore))
        << "the home page counts nothing";
    EXPECT_EQ(e.GetTotalEntriesCount(), found) << "the entries stay";
    EXPECT_EQ(e.GetTotalCheckedEntriesCount(), checked);
    EXPECT_TRUE(m_page->LastCorrection().FlushFailed);
    // The registry in memory equals the files again.
    EXPECT_TRUE(ValueThere(root, keyPath, name));
    EXPECT_EQ(ReadHostFile(m_machine->Path() + QStringLiteral("/system.reg")), systemBefore);
    EXPECT_EQ(ReadHostFile(m_machine->Path() + QStringLiteral("/user.reg")), userBefore);
    const QString reason = TMachine::Current().Registry().ReadOnlyReason();
    EXPECT_FALSE(reason.isEmpty());
    const QString status = m_page->Status->Text(2);
    EXPECT_TRUE(status.contains(QStringLiteral("read-only")) && status.contains(reason)) << status.toStdString();
    EXPECT_EQ(m_page->Status->Text(1), RF_CorrectionResultText(services, 0, m_page->iModifyCheckedFailed));
}

} // namespace cvn::test

namespace cvn::test {

// An entry that left with another category's entry of its value (it asked for other data, the
// lead's deletion ran) is counted by the home page's tile as the fix's summary counts it: with the
// corrected ones. The tile's found entries are then those corrected and those still listed.
TEST_F(RegFixTargetsTest, TheHomePageTileCountsTheFixAsItsSummaryDoes)
{
    TRegFixClass& e = *m_page->Engine();
    TEntry* lead = GetEntryTargetLead(a);
    ASSERT_TRUE(lead == a || lead == b);
    TEntry* follower = lead == a ? b : a;
    ASSERT_GE(e.SelectEntryCorrectionByAction(lead, TCorrectionAction::caDelete), 0);
    SetEntrySelectedCorrection(follower,
                               AddEntryUserStrCorrection(follower, QStringLiteral("C:\\Windows\\notepad.exe")));
    ASSERT_TRUE(lead->Checked && follower->Checked);
    ASSERT_EQ(RF_Settings(services).LastScanEntriesCorrected, 0) << "the scan started the counts afresh";
    ASSERT_NO_FATAL_FAILURE(Fix());
    const TCorrectionReport& report = m_page->LastCorrection();
    ASSERT_GE(report.Together, 1);
    ASSERT_GT(report.CheckedOK, 0);
    EXPECT_EQ(m_page->Status->Text(1),
              RF_CorrectionResultText(services, report.CheckedOK, report.CheckedFailed, report.Together));
    const TLastRun tile =
        RF_ReadLastRun(TLastRunSource(services, *services.Settings().MainSettings, services.Shell().wsExeDir));
    EXPECT_EQ(tile.Counts[1], report.CheckedOK + report.Together);
    EXPECT_EQ(tile.Counts[0] - tile.Counts[1], e.GetTotalEntriesCount() + e.iHiddenReadOnlyEntries)
        << "found = corrected (handled together included) + still listed";
}

} // namespace cvn::test

namespace cvn::test {
namespace {

const QString E2Class = QStringLiteral("{0B0B0B0B-0000-4000-8000-0000000000E2}");
const QString E2Server = QStringLiteral("CLSID\\") + E2Class + QStringLiteral("\\InprocServer32");

/// Sets a text value through the registry of the machine.
bool PlantText(HKEY root, const QString& path, const QString& text)
{
    HKEY key = 0;
    if (RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const QByteArray data(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
    const bool set = RegSetValueBytes(key, QString(), REG_SZ, data) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

/// The entry of `category` about the class's server value of the current user, under either name.
TEntry* E2Entry(const TRegFixClass& e, TEntryType category)
{
    for (void* p : *e.EntryList(category)) {
        auto* entry = static_cast<TEntry*>(p);
        if (entry->ValueName.isEmpty() && TrimCharW(entry->KeyPath, u'\\').endsWith(E2Server, Qt::CaseInsensitive))
            return entry;
    }
    return nullptr;
}

class RegFixPlaceTwinsTest : public TPageMachineTest
{
};

} // namespace

// With "Scan the registry of all users", a value of the current user's classes is listed by the COM
// class rule under the user's "_Classes" key and by the file path rule under the user's hive: one
// value, so excluding it through either entry leaves it to both, and the fix of the same visit
// leaves it as it is.
TEST_F(RegFixPlaceTwinsTest, AClassValueExcludedThroughItsFilePathEntryIsLeftByItsComEntry)
{
    const bool admin = UserIsAdmin;
    UserIsAdmin = true;
    ASSERT_TRUE(PlantText(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\CLSID\\") + E2Class,
                          QStringLiteral("E2 class")));
    ASSERT_TRUE(PlantText(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\") + E2Server,
                          QStringLiteral("C:\\Gone\\e2.dll")));
    QString why;
    ASSERT_TRUE(TMachine::Current().Registry().Flush(&why)) << why.toStdString();
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    TDM_cvn dm(services, nullptr);
    auto page = MakePage(services);
    page->Engine()->bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    page->RBScanAllUsr->setChecked(true);
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_TRUE(page->Engine()->LoadScanUserHives);
    TRegFixClass& e = *page->Engine();
    TEntry* paths = E2Entry(e, TEntryType::etInvalidPath);
    TEntry* com = E2Entry(e, TEntryType::etInvalidActiveCOM);
    ASSERT_TRUE(paths && com);
    EXPECT_NE(paths->KeyPath.compare(com->KeyPath, Qt::CaseInsensitive), 0) << "each under its rule's name";
    EXPECT_TRUE(paths->Checked && com->Checked);
    QString pathsTitle;
    QString comTitle;
    RF_GetCategoryTitleW(services, pathsTitle, TEntryType::etInvalidPath);
    RF_GetCategoryTitleW(services, comTitle, TEntryType::etInvalidActiveCOM);
    EXPECT_TRUE(e.EntryAlsoListedText(paths).contains(comTitle)) << e.EntryAlsoListedText(paths).toStdString();

    // A right click on the file path entry, "Add to the excluded entries", Yes.
    const int row = ShowEntry(*page, paths);
    ASSERT_GE(row, 0);
    Highlight(*page, row);
    QListWidget* list = page->PListBoxRegItems;
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &ev);
    QApplication::processEvents();
    ASSERT_TRUE(dm.PMenuFixRegistry->isVisible());
    dm.PMenuFixRegistry->hide();
    const std::size_t asked = m_answers->Requests().size();
    m_answers->Push(TMsgBoxAnswer(IDYES));
    m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK), QStringLiteral("mine")));
    dm.miAddtoexcludedentrieslist->trigger();
    ASSERT_GT(m_answers->Requests().size(), asked);
    const QString question = m_answers->Requests()[asked].Text;
    EXPECT_TRUE(question.contains(pathsTitle) && question.contains(comTitle)) << question.toStdString();
    for (const TEntry* entry : {paths, com}) {
        EXPECT_FALSE(entry->Checked) << int(entry->EntryType);
        EXPECT_EQ(GetEntrySelectedCorrectionAction(entry), TCorrectionAction::caLeave) << int(entry->EntryType);
    }
    // Both categories keep it in the exclusions file, as read from the file anew.
    const std::unique_ptr<TNTSettingsStorageW> stored = OpenSettingsFileW(services.Settings().wsExclIniFile);
    ASSERT_NE(stored, nullptr);
    for (const TEntry* entry : {paths, com}) {
        TWStrList names;
        stored->ReadSection(e.Exclusions().UserExclSections(entry->EntryType), &names);
        EXPECT_EQ(names.GetCount(), 1) << int(entry->EntryType);
    }

    // The fix of the same visit leaves the value, in the registry and in the user's hive file.
    page->BitBtnNextClick();
    ASSERT_EQ(page->iCurrentStep, 3);
    page->EditUndoFile->setText(UndoFile);
    page->BitBtnNextClick();
    ASSERT_FALSE(page->bBusy);
    EXPECT_TRUE(page->bFixDone);
    EXPECT_TRUE(RegValueExistsW(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\") + E2Server, QString()));
    EXPECT_TRUE(ReadHostFile(m_machine->Path() + QStringLiteral("/user.reg")).contains("e2.dll"));
    EXPECT_FALSE(HostUndoText(*m_machine).contains(QStringLiteral("e2.dll"))) << "nothing to bring back";
    EXPECT_TRUE(InLists(e, paths) && InLists(e, com)) << "both stay listed";
    UserIsAdmin = admin;
}

} // namespace cvn::test
