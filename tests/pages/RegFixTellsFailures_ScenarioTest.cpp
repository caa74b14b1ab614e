// What the scan-and-fix page and the search page say about their runs, on a copy of the demo
// machine: every entry a fix failed to correct is counted as failed, with its reason on the status
// line and in the question about the entries not changed; a folder pass refused after the registry
// pass and a stopped scan say what happened; the group list follows the keyboard as it follows
// clicks.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "engine/uRegFixExclusions.h"
#include "foundation/gui/uWordWrapLabel.h"
#include "foundation/uDpi.h"
#include "foundation/uScanMutex.h"
#include "foundation/uStrTools.h"
#include "pages/uCorrectionDriver.h"
#include "pages/uRegSearch.h"
#include "platform/uRegTreeLib.h"
#include "platform/uWinFiles.h"
#include "platform/uWinReg.h"
#include "support/uRegDump.h"
#include "support/uTestGui.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace cvn::test {
namespace {

bool Asked(const TScopedMsgBoxAnswers& answers, const QString& text)
{
    for (const TMsgBoxRequest& r : answers.Requests())
        if (r.Text.contains(text))
            return true;
    return false;
}

/// The page's entry of the value, in any list.
TEntry* FindEntry(const TRegFixClass& e, HKEY root, const QString& keyPath, const QString& valueName)
{
    for (int c = 0; c < EntryTypeCount; ++c)
        if (const TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list) {
                auto* entry = static_cast<TEntry*>(p);
                if (entry->RootKey == root && entry->KeyPath.compare(keyPath, Qt::CaseInsensitive) == 0 &&
                    entry->ValueName == valueName)
                    return entry;
            }
    return nullptr;
}

/// Unchecks every entry but those of the value.
void CheckOnly(TRegFixClass& e, const TEntry* keep)
{
    for (int c = 0; c < EntryTypeCount; ++c)
        if (TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list) {
                auto* entry = static_cast<TEntry*>(p);
                if (entry->Target != keep->Target && entry->Checked)
                    SetEntryChecked(entry, false);
            }
    if (!keep->Checked)
        SetEntryChecked(const_cast<TEntry*>(keep), true);
}

class RegFixTellsFailuresTest : public TPageMachineTest
{
protected:
    /// Scans only the given category on the page, to its end.
    static bool ScanCategory(TCVN_RegFix& page, TEntryType category)
    {
        page.ChBoxSelAll->setChecked(false);
        page.ChBoxSelAllChange();
        TPictureListBox* list = page.PListBoxSelCategories;
        bool found = false;
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (TEntryType(std::uintptr_t(list->GetItemData(i))) == category) {
                list->SetItemCheckState(i, plb_TCheckBoxState::plb_Checked);
                found = true;
            }
        if (!found)
            return false;
        page.BitBtnNextClick();
        return PumpUntil([&] { return !page.bBusy && !page.bScanRegRunning && !page.bScanDirsRunning; });
    }

public:
    // Public, so that the tests can hand them to AtBothDpis.
    void FolderPassRefused(std::uint32_t dpi);
    void StoppedScan(std::uint32_t dpi);

protected:
    /// Runs `scenario` at 96 and then at 144 dpi, each on a page of its own.
    void AtBothDpis(void (RegFixTellsFailuresTest::*scenario)(std::uint32_t))
    {
        for (const std::uint32_t dpi : {96u, 144u}) {
            SCOPED_TRACE(dpi);
            TScopedDpi scoped(dpi);
            ASSERT_NO_FATAL_FAILURE((this->*scenario)(dpi));
        }
    }
};

// An application path whose key holds what an exclusion covers: its key is not deleted, and the
// page says so as `cvn-dev fix` does: one failed, the reason on the status line, the question
// about the entries not changed, and the entry among them when they are saved.
TEST_F(RegFixTellsFailuresTest, ARefusedKeyDeletionCountsAsFailedWithItsReason)
{
    const QString app = AppPaths + QStringLiteral("\\aup.exe");
    SetText(HKEY_LOCAL_MACHINE, app, QString(), QStringLiteral("C:\\windows\\notepad.exe"));
    SetText(HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"), QStringLiteral("C:\\GoneFolder"));
    SetText(HKEY_LOCAL_MACHINE, app + QStringLiteral("\\Sub"), QStringLiteral("Keep"), QStringLiteral("kept"));
    // Kept by the exclusions of another category: every category's exclusions count.
    services.Settings().ExclSettings->WriteString(
        QStringLiteral("excl_runs"), QStringLiteral("HKEY_LOCAL_MACHINE\\") + app + QStringLiteral("\\Sub\\\\Keep\\"),
        QString());
    ASSERT_TRUE(services.Settings().ExclSettings->UpdateFile());
    const QStringList before = DumpWholeRegistry();

    auto page = MakePage(services);
    page->Engine()->bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    ASSERT_TRUE(ScanCategory(*page, TEntryType::etInvalidAppPath));
    TRegFixClass& e = *page->Engine();
    TEntry* path = FindEntry(e, HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"));
    ASSERT_NE(path, nullptr) << "the missing folder is listed";
    CheckOnly(e, path);
    page->RefreshView();
    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\apps.reg"));
    page->BitBtnNextClick(); // the fix
    ASSERT_TRUE(page->bCorrectionRan);

    EXPECT_EQ(DumpWholeRegistry(), before) << "nothing was changed";
    EXPECT_EQ(page->iModifyCheckedOK, 0);
    EXPECT_EQ(page->iModifyCheckedFailed, 1) << "the refused deletion is a failure of the fix";
    EXPECT_EQ(page->Status->Text(1), RF_CorrectionResultText(services, 0, 1));
    EXPECT_EQ(page->LabelEntriesSelected->text(), page->Status->Text(1));
    const QString why = page->Status->Text(2);
    EXPECT_TRUE(why.contains(QStringLiteral("aup.exe"), Qt::CaseInsensitive)) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("exclusion"), Qt::CaseInsensitive)) << why.toStdString();
    EXPECT_TRUE(Asked(*m_answers, RF_FormatCounts(RF_CountTextM(services, 1, 141, 1993), {1})))
        << "the entries not changed are offered";
    TEntry* left = FindEntry(e, HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"));
    ASSERT_EQ(left, path) << "the entry stays listed";
    EXPECT_EQ(left->CheckStatus, TEntryCheckStatus::csCheckFailed);

    // What the question saves holds it.
    const QString saved = m_machine->Path() + QStringLiteral("/drive_c/undo/left.txt");
    page->SaveDialogHook = [&](const QString&, const QString&) { return QStringLiteral("C:\\undo\\left.txt"); };
    ASSERT_TRUE(SaveFoundEntriesToFile(*page, 8));
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString text =
        bytes.startsWith("\xFF\xFE")
            ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
            : QString::fromUtf8(bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("aup.exe"), Qt::CaseInsensitive)) << text.toStdString();
}

// The reason of a refused deletion on the status line, at 96 and 144 dpi in the window's width:
// where it does not fit, only the keys it quotes are shortened, so that it still names the key
// not deleted and the exclusion that kept it; every other word of it is shown, and the whole
// sentence is in the tool tip and in the saved file.
TEST_F(RegFixTellsFailuresTest, AShortenedReasonStillSaysWhatHappened)
{
    const QString app = AppPaths + QStringLiteral("\\aup.exe");
    SetText(HKEY_LOCAL_MACHINE, app, QString(), QStringLiteral("C:\\windows\\notepad.exe"));
    SetText(HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"), QStringLiteral("C:\\GoneFolder"));
    SetText(HKEY_LOCAL_MACHINE, app + QStringLiteral("\\sub"), QStringLiteral("Keep"), QStringLiteral("kept"));
    services.Settings().ExclSettings->WriteString(
        QStringLiteral("excl_runs"), QStringLiteral("HKEY_LOCAL_MACHINE\\") + app + QStringLiteral("\\sub\\\\Keep\\"),
        QString());
    ASSERT_TRUE(services.Settings().ExclSettings->UpdateFile());
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        TScopedDpi scoped(dpi);
        auto page = MakePage(services, ScaleDpi(dpi, 850), ScaleDpi(dpi, 580));
        page->Engine()->bWarningTotalFoundEntries = false;
        page->bShowWarningOnEndScan = false;
        ASSERT_TRUE(ScanCategory(*page, TEntryType::etInvalidAppPath));
        TRegFixClass& e = *page->Engine();
        TEntry* path = FindEntry(e, HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"));
        ASSERT_NE(path, nullptr);
        CheckOnly(e, path);
        page->RefreshView();
        page->BitBtnNextClick(); // step 3
        page->EditUndoFile->setText(QStringLiteral("C:\\undo\\apps-%1.reg").arg(dpi));
        page->BitBtnNextClick(); // the fix
        ASSERT_TRUE(page->bCorrectionRan);
        const QString why = page->Status->Text(2);
        ASSERT_TRUE(why.contains(QStringLiteral("was not deleted"))) << why.toStdString();
        auto* line = qobject_cast<TWordWrapLabel*>(page->Status->LblStatus3);
        ASSERT_NE(line, nullptr);
        // As the user sees it: before and after the entries not changed are saved.
        const auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            QApplication::processEvents();
            const QStringList whole = why.split(QLatin1Char('"'));
            const QStringList shown = QString(line->ShownText()).remove(QChar(0x2060)).split(QLatin1Char('"'));
            ASSERT_EQ(shown.size(), whole.size()) << line->ShownText().toStdString();
            for (qsizetype i = 0; i < whole.size(); ++i) {
                if (i % 2 == 0) {
                    // Outside the quotes: every word, as it stands.
                    EXPECT_EQ(shown.at(i), whole.at(i)) << line->ShownText().toStdString();
                    continue;
                }
                const qsizetype cut = shown.at(i).indexOf(QChar(0x2026));
                if (cut < 0) {
                    EXPECT_EQ(shown.at(i), whole.at(i));
                    continue;
                }
                EXPECT_TRUE(whole.at(i).startsWith(shown.at(i).left(cut))) << shown.at(i).toStdString();
                EXPECT_TRUE(whole.at(i).endsWith(shown.at(i).mid(cut + 1))) << shown.at(i).toStdString();
            }
            // The key not deleted is the application's; the one kept is its "sub" key.
            EXPECT_TRUE(shown.at(1).endsWith(QStringLiteral("aup.exe"), Qt::CaseInsensitive))
                << shown.at(1).toStdString();
            EXPECT_TRUE(shown.at(shown.size() - 2).endsWith(QStringLiteral("\\sub"), Qt::CaseInsensitive))
                << line->ShownText().toStdString();
            EXPECT_EQ(line->text(), why);
            EXPECT_EQ(line->toolTip(), why);
            EXPECT_LE(line->geometry().right(), page->width());
            EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "its lines are cut";
        };
        check("after the fix");
        EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-refused-reason-%1dpi.png").arg(dpi))));
        page->SaveDialogHook = [&](const QString&, const QString&) {
            return QStringLiteral("C:\\undo\\left-%1.txt").arg(dpi);
        };
        ASSERT_TRUE(SaveFoundEntriesToFile(*page, 8));
        check("after the save");
        EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-refused-reason-saved-%1dpi.png").arg(dpi))));
        QFile f(m_machine->Path() + QStringLiteral("/drive_c/undo/left-%1.txt").arg(dpi));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QString text =
            bytes.startsWith("\xFF\xFE")
                ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
                : QString::fromUtf8(bytes);
        EXPECT_TRUE(text.contains(QStringLiteral("sub"), Qt::CaseInsensitive)) << text.toStdString();
    }
}

// An exclusion made in the settings after the scan (written to the exclusions file as the settings
// dialog writes it) counts at the fix: the entry it covers is not changed, and the page tells it
// as not corrected, with the reason. The search page starts its fix through the same road.
TEST_F(RegFixTellsFailuresTest, AnExclusionAddedInTheSettingsAfterTheScanKeepsItsEntry)
{
    const QString app = AppPaths + QStringLiteral("\\xsettings.exe");
    SetText(HKEY_LOCAL_MACHINE, app, QString(), QStringLiteral("C:\\windows\\notepad.exe"));
    SetText(HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"), QStringLiteral("C:\\GoneFolder"));
    const QStringList before = DumpWholeRegistry();

    auto page = MakePage(services);
    page->Engine()->bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    ASSERT_TRUE(ScanCategory(*page, TEntryType::etInvalidAppPath));
    TRegFixClass& e = *page->Engine();
    TEntry* path = FindEntry(e, HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"));
    ASSERT_NE(path, nullptr) << "the missing folder is listed";
    CheckOnly(e, path);
    page->RefreshView();

    // The settings dialog keeps the user's exclusions of a category in its section of the
    // exclusions file, and writes the file when it is accepted.
    TEntries* list = e.EntryList(TEntryType::etInvalidAppPath);
    ASSERT_NE(list, nullptr);
    const QString text = list->GetEntryFullPath(path);
    ASSERT_FALSE(text.isEmpty());
    services.Settings().ExclSettings->WriteString(e.Exclusions().UserExclSections(TEntryType::etInvalidAppPath), text,
                                                  QStringLiteral("kept by hand"));
    ASSERT_TRUE(services.Settings().ExclSettings->UpdateFile());
    ASSERT_TRUE(path->Checked) << "the page's own entry stays as the scan left it";

    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\settings-excl.reg"));
    page->BitBtnNextClick(); // the fix
    ASSERT_TRUE(page->bCorrectionRan);

    EXPECT_EQ(DumpWholeRegistry(), before) << "nothing was changed";
    EXPECT_EQ(page->iModifyCheckedOK, 0);
    const QString why = page->Status->Text(2);
    EXPECT_TRUE(why.contains(QStringLiteral("xsettings.exe"), Qt::CaseInsensitive)) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("exclusion"), Qt::CaseInsensitive)) << why.toStdString();
    TEntry* left = FindEntry(e, HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"));
    ASSERT_EQ(left, path) << "the entry stays listed";
    EXPECT_NE(left->CheckStatus, TEntryCheckStatus::csCheckOK);
}

// The search page's replacement of a text by the same text changes nothing: the page counts it as
// failed and tells why on the status line, not only in the trace.
TEST_F(RegFixTellsFailuresTest, ASameTextReplacementOnTheSearchPageTellsWhy)
{
    const QString keyPath = QStringLiteral("Software\\SameText");
    SetText(HKEY_CURRENT_USER, keyPath, QStringLiteral("Tool"), QStringLiteral("C:\\Quorvex\\tool.exe"));
    auto page = std::make_unique<TCVN_RegSearch>(services);
    page->resize(900, 640);
    page->CreateFrame(page.get());
    page->show();
    page->ShowFrame(page.get());
    QApplication::processEvents();
    page->ChBoxSrchInPath->setChecked(false);
    page->ChBoxSrchInParam->setChecked(false);
    page->ChBoxSrchInValue->setChecked(true);
    page->ChBoxHideReadOnlyKeySearch->setChecked(false);
    page->SetListedStrings({});
    page->EditSrch->setText(QStringLiteral("Quorvex"));
    page->BtnAddClick();
    page->BitBtnNextClick();
    ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    TRegFixClass& e = *page->Engine();
    TEntry* match = FindEntry(e, HKEY_CURRENT_USER, keyPath, QStringLiteral("Tool"));
    ASSERT_NE(match, nullptr);
    int replace = -1;
    for (int i = 0; i < int(match->Corrections.size()); ++i)
        if (match->Corrections[std::size_t(i)].Action == TCorrectionAction::caReplace)
            replace = i;
    ASSERT_GE(replace, 0);
    const TCorrection& c = match->Corrections[std::size_t(replace)];
    // The value's data replaced by the text it holds.
    (void)SetEntryCorrection(match, replace, c.Action, c.Kind, QStringLiteral("C:\\Quorvex\\tool.exe"));
    SetEntrySelectedCorrection(match, replace);
    CheckOnly(e, match);
    page->RefreshView();
    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\same.reg"));
    page->BitBtnNextClick(); // the fix
    ASSERT_TRUE(page->bCorrectionRan);
    EXPECT_EQ(page->iModifyCheckedOK, 0);
    EXPECT_EQ(page->iModifyCheckedFailed, 1);
    EXPECT_EQ(page->Status->Text(1), RF_CorrectionResultText(services, 0, 1));
    const QString why = page->Status->Text(2);
    EXPECT_TRUE(why.contains(QStringLiteral("SameText"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("holds that text already"))) << why.toStdString();
    EXPECT_TRUE(Asked(*m_answers, RF_FormatCounts(RF_CountTextM(services, 1, 141, 1993), {1})));
}

// Another scan takes the scan mutexes once the registry pass has ended: its entries stay listed,
// and the page says that the registry was scanned and the search for missing files did not run
// (pictures at 96 and 144 dpi for review).
TEST_F(RegFixTellsFailuresTest, AFolderPassRefusedAfterTheRegistryPassSaysWhatRan)
{
    AtBothDpis(&RegFixTellsFailuresTest::FolderPassRefused);
}

void RegFixTellsFailuresTest::FolderPassRefused(std::uint32_t dpi)
{
    auto page = MakePage(services);
    TRegFixClass& engine = *page->Engine();
    engine.bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    std::optional<TScanMutexLock> other;
    const auto finished = engine.OnRegScanFinished;
    engine.OnRegScanFinished = [&](TRegFixClass* e) {
        other.emplace();
        finished(e);
    };
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_TRUE(other.has_value());
    ASSERT_EQ(other->Result(), TScanMutexResult::smAcquired);
    ASSERT_TRUE(engine.LastFolderPassRefused()) << "the demo machine has entries for the folder pass";
    EXPECT_TRUE(Asked(*m_answers, RF_TextM(services, 71))) << "the box names the other scan";
    EXPECT_GT(engine.GetTotalEntriesCount(), 0);
    EXPECT_GT(page->PListBoxRegItems->count(), 0) << "the registry pass's entries stay listed";
    EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 2017));
    EXPECT_EQ(page->LabelInnerStep2->text(),
              RF_TextI(services, 2017) + QStringLiteral("\r\n") + RF_TextI(services, 13));
    for (int line = 0; line < 3; ++line)
        EXPECT_FALSE(page->Status->Text(line).contains(RF_TextI(services, 1898))) << line;
    EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-folder-pass-refused-%1dpi.png").arg(dpi))));

    // The next scan, with nobody else holding the mutexes, runs to its end and says so.
    other.reset();
    engine.OnRegScanFinished = finished;
    page->BitBtnBackClick();
    ASSERT_TRUE(ScanAll(*page));
    EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 188));
    EXPECT_EQ(page->LabelInnerStep2->text(), RF_TextI(services, 30) + QStringLiteral("\r\n") + RF_TextI(services, 13));
}

// Stop during the registry pass: the step text says the scan was stopped, as the status does
// (pictures at 96 and 144 dpi for review).
TEST_F(RegFixTellsFailuresTest, AStoppedScanSaysSoInTheStepText)
{
    AtBothDpis(&RegFixTellsFailuresTest::StoppedScan);
}

void RegFixTellsFailuresTest::StoppedScan(std::uint32_t dpi)
{
    auto page = MakePage(services);
    TRegFixClass& engine = *page->Engine();
    engine.bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    bool posted = false;
    const auto added = engine.OnEntryAdded;
    engine.OnEntryAdded = [&](TEntry* entry) {
        added(entry);
        if (posted)
            return;
        posted = true;
        QTimer::singleShot(0, page.get(), [&] { page->BitBtnNextClick(); }); // Stop
    };
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_TRUE(posted);
    ASSERT_TRUE(page->bScanStopped);
    EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 1800));
    EXPECT_EQ(page->LabelInnerStep2->text(),
              RF_TextI(services, 2016) + QStringLiteral("\r\n") + RF_TextI(services, 13));
    EXPECT_FALSE(page->LabelInnerStep2->text().contains(RF_TextI(services, 30)));
    EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-scan-stopped-%1dpi.png").arg(dpi))));
}

// The group list answers the keyboard as it answers clicks: a key that moves its highlight shows
// that group's entries, and Space then ticks the entries shown, and only those.
TEST_F(RegFixTellsFailuresTest, TheGroupListFollowsTheKeys)
{
    auto page = MakePage(services);
    page->Engine()->bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    ASSERT_TRUE(ScanAll(*page));
    TPictureListBox* groups = page->PListBoxGroups;
    const int n = groups->GetItemCount();
    ASSERT_GE(n, 3);
    const auto click = [&](int row) {
        const QRect r = groups->visualRect(groups->model()->index(row, 0));
        QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
    };
    // The entries the list shows, as engine entries.
    const auto shown = [&] {
        QSet<const TEntry*> out;
        for (int row = 0; row < page->PListBoxRegItems->count(); ++row)
            out << page->EntryOfRow(row);
        return out;
    };
    const auto ofGroup = [&](int row) {
        QSet<const TEntry*> out;
        if (const TEntriesGroup* g = page->GetGroupEntries(row))
            for (void* p : *g)
                out << static_cast<const TEntry*>(p);
        return out;
    };
    click(0);
    ASSERT_EQ(page->iGroupSelectedIndex, 0);
    groups->setFocus();
    struct TStep
    {
        Qt::Key key;
        int row;
    };
    const TStep steps[] = {{Qt::Key_Down, 1}, {Qt::Key_End, n - 1}, {Qt::Key_Home, 0}, {Qt::Key_Down, 1}};
    for (const TStep& s : steps) {
        QTest::keyClick(groups, s.key);
        QApplication::processEvents();
        EXPECT_EQ(groups->ItemIndex(), s.row);
        EXPECT_EQ(page->iGroupSelectedIndex, s.row) << "the group the highlight is on is shown";
        EXPECT_EQ(shown(), ofGroup(s.row)) << s.row;
    }
    // Space ticks the shown group's entries, the others keep their state.
    std::map<const TEntry*, bool> checkedBefore;
    for (int row = 0; row < n; ++row)
        for (const TEntry* entry : ofGroup(row))
            checkedBefore[entry] = entry->Checked;
    const QSet<const TEntry*> target = ofGroup(1);
    QTest::keyClick(groups, Qt::Key_Space);
    QApplication::processEvents();
    for (const auto& [entry, was] : checkedBefore) {
        // An entry of another group that shares its value or key with a shown one follows it.
        if (!target.contains(entry) && GetEntryTwins(entry).empty()) {
            EXPECT_EQ(entry->Checked, was) << "an entry of a group not shown";
        }
    }
    bool changed = false;
    for (const TEntry* entry : target)
        changed = changed || entry->Checked != checkedBefore[entry];
    EXPECT_TRUE(changed) << "Space ticked or cleared the shown group";
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

/// The lines a wrapped label draws: its shown text's own lines, each wrapped at the label's width; the
/// blanks that hold words together shown as blanks.
QStringList DrawnLines(const TWordWrapLabel& label)
{
    QStringList lines;
    for (const QString& part : label.ShownText().split(QLatin1Char('\n')))
        for (const QString& line : WrappedLines(part, label.font(), label.contentsRect().width()))
            lines << QString(line).replace(QChar(0x00A0), QLatin1Char(' ')).trimmed();
    return lines;
}

// A fix with two counts (one entry refused, its reason on the next status line): at 96 and 144 dpi and
// at several widths of the page, the summary's status line wraps between its pairs, never between a
// count and its label, and a pair that fits the line stands whole on one line. The text itself stays
// as the fix wrote it. With CVN_TEST_PICTURES set, the pages are pictured into that folder.
TEST_F(RegFixTellsFailuresTest, TheFixSummaryNeverPartsACountFromItsLabel)
{
    const QString app = AppPaths + QStringLiteral("\\aup.exe");
    SetText(HKEY_LOCAL_MACHINE, app, QString(), QStringLiteral("C:\\windows\\notepad.exe"));
    SetText(HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"), QStringLiteral("C:\\GoneFolder"));
    SetText(HKEY_LOCAL_MACHINE, app + QStringLiteral("\\Sub"), QStringLiteral("Keep"), QStringLiteral("kept"));
    services.Settings().ExclSettings->WriteString(
        QStringLiteral("excl_runs"), QStringLiteral("HKEY_LOCAL_MACHINE\\") + app + QStringLiteral("\\Sub\\\\Keep\\"),
        QString());
    ASSERT_TRUE(services.Settings().ExclSettings->UpdateFile());
    const QString pictures = qEnvironmentVariable("CVN_TEST_PICTURES");
    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        const TScopedDpi scoped(dpi);
        auto page = MakePage(services, int(900 * dpi / 96), int(640 * dpi / 96));
        page->Engine()->bWarningTotalFoundEntries = false;
        page->bShowWarningOnEndScan = false;
        ASSERT_TRUE(ScanCategory(*page, TEntryType::etInvalidAppPath));
        TEntry* path = FindEntry(*page->Engine(), HKEY_LOCAL_MACHINE, app, QStringLiteral("Path"));
        ASSERT_NE(path, nullptr);
        CheckOnly(*page->Engine(), path);
        page->RefreshView();
        page->BitBtnNextClick(); // step 3
        ASSERT_EQ(page->iCurrentStep, 3);
        QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
        page->EditUndoFile->setText(QStringLiteral("C:\\undo\\apps%1.reg").arg(dpi));
        page->BitBtnNextClick(); // the fix
        ASSERT_TRUE(page->bCorrectionRan);
        ASSERT_GE(page->iModifyCheckedFailed, 1);
        const QString summary = RF_CorrectionResultText(services, page->iModifyCheckedOK, page->iModifyCheckedFailed,
                                                        page->LastCorrection().Together);
        ASSERT_EQ(page->Status->Text(1), summary);
        ASSERT_FALSE(page->Status->Text(2).isEmpty()) << "the reason takes the line beside it";
        auto* label = qobject_cast<TWordWrapLabel*>(page->Status->LblStatus2);
        ASSERT_NE(label, nullptr);
        // The fix's own summary, then those of larger fixes in its place, beside the same reason.
        const QString summaries[] = {summary, RF_CorrectionResultText(services, 21, 3, 0),
                                     RF_CorrectionResultText(services, 54, 0, 3),
                                     RF_CorrectionResultText(services, 100100, 1234, 12)};
        for (const QString& told : summaries)
            for (const int width : {650, 760, 900, 1000, 1200}) {
                SCOPED_TRACE(told.toStdString() + " " + std::to_string(width));
                page->Status->SetStatusText(1, told);
                const QStringList pairs = told.split(QStringLiteral("   "));
                ASSERT_GE(pairs.size(), 2);
                page->resize(int(width * dpi / 96), page->height());
                for (int i = 0; i < 3; ++i)
                    QApplication::processEvents();
                const QStringList lines = DrawnLines(*label);
                const QString shown = lines.join(QStringLiteral(" | "));
                for (const QString& line : lines) {
                    EXPECT_FALSE(line.endsWith(QLatin1Char(':')))
                        << "a label without its count: " << shown.toStdString();
                    EXPECT_FALSE(!line.isEmpty() && line.front().isDigit())
                        << "a count without its label: " << shown.toStdString();
                }
                const QFontMetrics fm(label->font());
                for (const QString& pair : pairs) {
                    if (fm.horizontalAdvance(pair) >= label->contentsRect().width())
                        continue;
                    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                            [&](const QString& line) { return line.contains(pair); }))
                        << "\"" << pair.toStdString() << "\" is parted: " << shown.toStdString();
                }
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "as high as its lines";
                EXPECT_EQ(label->text(), told);
                if (!pictures.isEmpty())
                    page->grab().save(
                        pictures +
                        QStringLiteral("/fix_summary_%1_%2_%3.png").arg(dpi).arg(width).arg(told.section(u' ', 2, 2)));
            }
    }
}

} // namespace
} // namespace cvn::test
