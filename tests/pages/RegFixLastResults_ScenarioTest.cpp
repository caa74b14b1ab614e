// What stays of the last scan when a scan does not run or is stopped, on a copy of the demo
// machine: the home page's record of the last scan (its counts and date) and the results on the
// page; with the counts every window shows, the search's title and the category list's colours.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "foundation/uScanMutex.h"
#include "foundation/uStrTools.h"
#include "pagekit/uLastRun.h"
#include "pages/uCorrectionDriver.h"
#include "pages/uRegSearch.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>

#include <cmath>

namespace cvn::test {
namespace {

class RegFixLastResultsTest : public TPageMachineTest
{
protected:
    /// The page made for a scan that asks nothing at its end.
    std::unique_ptr<TCVN_RegFix> Page()
    {
        auto page = MakePage(services);
        page->Engine()->bWarningTotalFoundEntries = false;
        page->bShowWarningOnEndScan = false;
        return page;
    }
    /// The home page's record of the last scan, as the settings file holds it.
    TLastRun Record()
    {
        services.Settings().MainSettings->Reload();
        return RF_ReadLastRun(TLastRunSource(services, *services.Settings().MainSettings, services.Shell().wsExeDir));
    }
    /// The record in memory and in the file: counts and date.
    struct TRecord
    {
        std::int64_t Found = 0;
        std::int64_t Corrected = 0;
        double Date = 0;
        /// The date as the settings file keeps it: to a fraction of a second.
        bool operator==(const TRecord& o) const
        {
            return Found == o.Found && Corrected == o.Corrected && std::abs(Date - o.Date) < 1e-7;
        }
        friend void PrintTo(const TRecord& r, std::ostream* os)
        {
            *os << "found " << r.Found << ", corrected " << r.Corrected << ", date " << std::fixed << r.Date;
        }
    };
    TRecord InMemory() const
    {
        const TRegFixSettings& s = RF_Settings(const_cast<TCvnServices&>(services));
        return {s.LastScanEntriesFound, s.LastScanEntriesCorrected, s.DateLastRegistryScan};
    }
    TRecord InFile()
    {
        const TLastRun run = Record();
        return {run.Counts[0], run.Counts[1], run.Date};
    }
    /// Checks the entries of one risk group that holds entries which can all be corrected and
    /// fixes them with an undo file; the count of entries the fix took off the list.
    int FixOneGroup(TCVN_RegFix& page)
    {
        TRegFixClass& engine = *page.Engine();
        page.SetGroupViewComboBoxSelected(2);
        page.ComboBoxViewByChange();
        int group = -1;
        for (int g = 0; g < page.PListBoxGroups->GetItemCount() && group < 0; ++g) {
            const TEntriesGroup* entries = page.GetGroupEntries(g);
            if (!entries || entries->GetCount() == 0)
                continue;
            bool writable = true;
            for (void* p : *entries)
                writable = writable && static_cast<TEntry*>(p)->HasWriteAccess;
            if (writable)
                group = g;
        }
        EXPECT_GE(group, 0) << "the demo machine has entries that can be corrected";
        if (group < 0)
            return 0;
        for (int g = 0; g < page.PListBoxGroups->GetItemCount(); ++g)
            page.SetGroupEntriesChecked(g, g == group);
        EXPECT_GT(engine.GetTotalCheckedEntriesCount(), 0);
        page.BitBtnNextClick(); // step 3
        QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
        page.EditUndoFile->setText(QStringLiteral("C:\\undo\\record.reg"));
        page.BitBtnNextClick(); // the fix
        EXPECT_TRUE(PumpUntil([&] { return !page.bBusy; }));
        const TCorrectionReport& report = page.LastCorrection();
        return report.CheckedOK + report.Together;
    }
    /// The entries a scan of the page found, as the home page counts them.
    static int Found(TCVN_RegFix& page)
    {
        return page.Engine()->GetTotalEntriesCount() + std::max(0, page.Engine()->iHiddenReadOnlyEntries);
    }
};

// A scan and its fix are recorded for the home page. A later page whose first scan is refused
// because another scan holds the scan mutex, and one whose first scan the user stops, leave the
// counts and their date as they were, in memory and in the settings file, also once the page is
// closed. A rescan on the page of the fix adds the entries corrected to those it finds (scan 57,
// fix 11, rescan 46: 57 found, 11 corrected); the first complete scan of another page starts the
// counts afresh.
TEST_F(RegFixLastResultsTest, ARefusedOrStoppedFirstScanKeepsTheRecordOfTheLastScan)
{
    TRecord recorded;
    {
        auto page = Page();
        ASSERT_TRUE(ScanAll(*page));
        const int first = Found(*page);
        ASSERT_GT(first, 0);
        EXPECT_EQ(InMemory().Found, first);
        EXPECT_EQ(InMemory().Corrected, 0);
        const int corrected = FixOneGroup(*page);
        ASSERT_GT(corrected, 0);
        EXPECT_EQ(InMemory().Corrected, corrected);
        // The rescan of the same page: what it finds plus what the fix corrected.
        page->BitBtnBackClick(); // step 2
        page->BitBtnBackClick(); // step 1
        ASSERT_TRUE(ScanAll(*page));
        EXPECT_EQ(InMemory().Corrected, corrected);
        EXPECT_EQ(InMemory().Found, Found(*page) + corrected);
        page->OnFrameClose();
        recorded = InMemory();
        EXPECT_EQ(InFile(), recorded);
    }
    {
        // Another scan holds the scan mutex: the first scan of this page does not run.
        auto page = Page();
        {
            TScanMutexLock other;
            ASSERT_EQ(other.Result(), TScanMutexResult::smAcquired);
            ASSERT_TRUE(ScanAll(*page));
        }
        ASSERT_TRUE(page->Engine()->LastPassRefused());
        EXPECT_EQ(InMemory(), recorded);
        page->OnFrameClose();
        EXPECT_EQ(InFile(), recorded) << "closing the page writes the record as it was";
    }
    {
        // The user stops the first scan of this page at once.
        auto page = Page();
        page->ChBoxSelAll->setChecked(true);
        page->ChBoxSelAllChange();
        page->BitBtnNextClick(); // the scan starts
        ASSERT_TRUE(page->bBusy);
        page->BitBtnNextClick(); // Stop
        ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
        EXPECT_EQ(InMemory(), recorded);
        page->OnFrameClose();
        EXPECT_EQ(InFile(), recorded);
        // Its next scan runs to the end: the page's first recorded scan starts the counts afresh.
        page->BitBtnBackClick();
        ASSERT_TRUE(ScanAll(*page));
        EXPECT_EQ(InMemory().Found, Found(*page));
        EXPECT_EQ(InMemory().Corrected, 0);
        EXPECT_GT(InMemory().Date, recorded.Date + 1e-7);
    }
}

/// The group captions of the page's group list, with their counts.
QStringList GroupCounts(TCVN_RegFix& page)
{
    QStringList out;
    for (int g = 0; g < page.PListBoxGroups->GetItemCount(); ++g)
        if (const TEntriesGroup* group = page.GetGroupEntries(g))
            out << QStringLiteral("%1 of %2").arg(group->GetCheckedCount()).arg(group->GetCount());
    return out;
}

// The user scans, goes back to step 1 and scans again while another process holds the scan mutex:
// the last results stay on the screen as they were, behind the error box already, and every text
// says that the scan did not run.
TEST_F(RegFixLastResultsTest, AScanRefusedByTheScanMutexKeepsTheLastResultsOnScreen)
{
    auto page = Page();
    TRegFixClass& engine = *page->Engine();
    ASSERT_TRUE(ScanAll(*page));
    const int found = engine.GetTotalEntriesCount();
    ASSERT_GT(found, 0);
    const QStringList groups = GroupCounts(*page);
    const int rows = page->PListBoxRegItems->count();
    ASSERT_GT(rows, 0);
    page->BitBtnBackClick(); // step 1

    struct TBehindTheBox
    {
        bool Seen = false;
        int Rows = 0;
        QString Status0, Status1, Step, Next;
        bool Bar = true;
    } behind;
    const QString mutexText = RF_TextM(services, 71);
    const TMsgBoxAnswerHook previous =
        SetMsgBoxAnswerHook([&](const TMsgBoxRequest& r) -> std::optional<TMsgBoxAnswer> {
            if (r.Text.contains(mutexText)) {
                behind = {true,
                          page->PListBoxRegItems->count(),
                          page->Status->Text(0),
                          page->Status->Text(1),
                          page->LabelInnerStep2->text(),
                          page->Wizard->BitBtnNext->CaptionW(),
                          page->Progress->ProgressBar1->isVisible()};
            }
            return TMsgBoxAnswer(IDOK);
        });
    {
        TScanMutexLock other;
        ASSERT_EQ(other.Result(), TScanMutexResult::smAcquired);
        ASSERT_TRUE(ScanAll(*page));
    }
    SetMsgBoxAnswerHook(previous);

    ASSERT_TRUE(behind.Seen) << "the box names the other scan";
    EXPECT_EQ(behind.Rows, rows) << "the list behind the box keeps its entries";
    EXPECT_EQ(behind.Status0, RF_TextI(services, 1898));
    EXPECT_EQ(behind.Step, RF_TextI(services, 1898)) << "the step says what the status line says";
    EXPECT_FALSE(behind.Status1.contains(RF_TextI(services, 168))) << "no scan is said to run";
    EXPECT_NE(behind.Next, RF_TextI(services, 20)) << "no Stop for a scan that does not run";
    EXPECT_FALSE(behind.Bar) << "no progress bar";
    EXPECT_EQ(engine.GetTotalEntriesCount(), found);
    EXPECT_EQ(GroupCounts(*page), groups) << "no group reads 0 of 0";
    EXPECT_EQ(page->PListBoxRegItems->count(), rows);
    EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 1898));
    EXPECT_EQ(page->Status->Text(1), RF_FormatCounts(RF_TextI(services, 45), {found}));
    EXPECT_EQ(page->LabelInnerStep2->text(), RF_TextI(services, 1898));
    // The results shown can still be fixed as before, and the next scan runs.
    page->BitBtnBackClick();
    ASSERT_TRUE(ScanAll(*page));
    EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 188));
    EXPECT_EQ(page->LabelInnerStep2->text(), RF_TextI(services, 30) + QStringLiteral("\r\n") + RF_TextI(services, 13));
}

// Categories changed at step 1 before a refused scan: the results shown are the last scan's, in
// the groups of their own categories, and step 1 then shows those categories.
TEST_F(RegFixLastResultsTest, ARefusedScanShowsTheLastResultsInTheirOwnCategories)
{
    auto page = Page();
    TRegFixClass& engine = *page->Engine();
    ASSERT_TRUE(ScanAll(*page));
    const TEntryTypeSet scanned = engine.ScanFor;
    const QStringList groups = GroupCounts(*page);
    page->BitBtnBackClick(); // step 1
    // Only the first listed category is left checked.
    for (int i = 1; i < page->PListBoxSelCategories->GetItemCount(); ++i)
        page->PListBoxSelCategories->SetItemCheckState(i, plb_TCheckBoxState::plb_Unchecked);
    {
        TScanMutexLock other;
        ASSERT_EQ(other.Result(), TScanMutexResult::smAcquired);
        page->BitBtnNextClick();
        ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
    }
    EXPECT_TRUE(engine.ScanFor == scanned);
    EXPECT_EQ(GroupCounts(*page), groups);
    page->BitBtnBackClick(); // step 1
    int checked = 0;
    for (int i = 0; i < page->PListBoxSelCategories->GetItemCount(); ++i)
        checked += page->PListBoxSelCategories->GetItemCheckState(i) == plb_TCheckBoxState::plb_Checked ? 1 : 0;
    EXPECT_EQ(checked, page->PListBoxSelCategories->GetItemCount());
}

// A search has no phase: its title is the percent and the program's name, with one blank.
TEST_F(RegFixLastResultsTest, TheSearchTitleHasNoDoubleBlank)
{
    QWidget window;
    services.Shell().hMainWnd = &window;
    const std::shared_ptr<void> restore(nullptr, [&](void*) { services.Shell().hMainWnd = nullptr; });
    auto page = Page();
    page->Progress->SetProgressMax(100, true);
    page->Progress->LabelPhase->clear();
    ASSERT_TRUE(page->Progress->SetProgressPosition(17));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("17% - ") + services.Shell().wsProgTitle);
    page->Progress->LabelPhase->setText(FormatWinW(RF_TextI(services, 187), {1, 2}));
    ASSERT_TRUE(page->Progress->SetProgressPosition(17));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("17% ") + page->Progress->LabelPhase->text() +
                                        QStringLiteral(" - ") + services.Shell().wsProgTitle);
}

// The counts a window shows carry the locale's separators: the fix's summary and the status lines.
TEST_F(RegFixLastResultsTest, TheFixSummaryGroupsItsThousands)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::shared_ptr<void> restore(nullptr, [&](void*) { QLocale::setDefault(previous); });
    const QString summary = RF_CorrectionResultText(services, 100100, 1234, 0);
    EXPECT_TRUE(summary.contains(QStringLiteral("100,100"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("1,234"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("100100")));
}

// Step 1's category list takes the result lists' colours chosen in the settings, without a
// selected row's own background.
TEST_F(RegFixLastResultsTest, TheCategoryListTakesTheResultListColours)
{
    using enum TEntryColors;
    TEntryColorTable& colors = RF_Colors(services);
    colors[std::size_t(ciBkgrndColor)].Color = 0x00102030;
    colors[std::size_t(ciBkgrndColorHotTrack)].Color = 0x00405060;
    colors[std::size_t(ciBkgrndColorSelected)].Color = 0x00708090;
    colors[std::size_t(ciTextColor)].Color = 0x000A0B0C;
    colors[std::size_t(ciTextColorSelected)].Color = 0x000D0E0F;
    RF_SaveColors(services, *services.Settings().MainSettings); // as the settings dialog keeps them
    auto page = Page();
    TPictureListBox& list = *page->PListBoxSelCategories;
    EXPECT_EQ(list.Color(), TColor(0x00102030));
    EXPECT_EQ(list.ColorBkgHotTrack(), TColor(0x00405060));
    EXPECT_EQ(list.ColorHotTrackBorder(), TColor(0x00708090));
    EXPECT_EQ(list.ColorText(), TColor(0x000A0B0C));
    EXPECT_EQ(list.ColorTextSelected, TColor(0x000D0E0F));
    EXPECT_EQ(list.ColorBkgSelected, list.Color()) << "a selected row keeps the normal background";
}

} // namespace
} // namespace cvn::test
