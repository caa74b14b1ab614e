// What the scan-and-fix page says happened, on a copy of the demo machine: the fix's summary
// whichever group the list opens on afterwards, a scan pass that was refused, the other users'
// hives at a first scan, and the progress of the registry pass.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "engine/uRegistryScan.h"
#include "foundation/uScanMutex.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "pages/uCorrectionDriver.h"
#include "pages/uRegSearch.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

namespace cvn::test {
namespace {

class RegFixReportsTest : public TPageMachineTest
{
};

/// The risk group (by risk level) whose entries can all be corrected, with another group keeping
/// entries beside it; -1 when there is none.
int CorrectableRiskGroup(TCVN_RegFix& page)
{
    const int groups = page.PListBoxGroups->GetItemCount();
    auto count = [&](int g) {
        const TEntriesGroup* group = page.GetGroupEntries(g);
        return group ? group->GetCount() : 0;
    };
    for (int g = 0; g < groups; ++g) {
        const TEntriesGroup* group = page.GetGroupEntries(g);
        if (!group || group->GetCount() == 0)
            continue;
        bool writable = true;
        for (void* p : *group)
            writable = writable && static_cast<TEntry*>(p)->HasWriteAccess;
        int others = 0;
        for (int o = 0; o < groups; ++o)
            others += o == g ? 0 : count(o);
        if (writable && others > 0)
            return g;
    }
    return -1;
}

// The user views the entries by risk level, opens one group, ticks everything in it and fixes:
// the group empties, the list opens on another group, and the summary of the fix still stands in
// the status line and above the undo file.
TEST_F(RegFixReportsTest, TheFixSummaryStaysWhenTheFixEmptiesTheGroupOnScreen)
{
    auto page = MakePage(services);
    TRegFixClass& engine = *page->Engine();
    engine.bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    ASSERT_TRUE(ScanAll(*page));
    page->SetGroupViewComboBoxSelected(2);
    page->ComboBoxViewByChange();
    ASSERT_EQ(engine.iGroupView, 2);
    const int group = CorrectableRiskGroup(*page);
    ASSERT_GE(group, 0) << "the demo machine's entries fall in several risk groups";
    for (int g = 0; g < page->PListBoxGroups->GetItemCount(); ++g)
        page->SetGroupEntriesChecked(g, false);
    page->Set_iGroupSelectedIndex(group);
    page->SetGroupEntriesChecked(group, true);
    ASSERT_GT(engine.GetTotalCheckedEntriesCount(), 0);
    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\summary.reg"));
    page->BitBtnNextClick(); // Fix
    ASSERT_FALSE(page->bBusy);
    ASSERT_GT(page->iModifyCheckedOK, 0);
    const TEntriesGroup* fixed = page->GetGroupEntries(group);
    ASSERT_TRUE(!fixed || fixed->GetCount() == 0) << "the fix emptied the group";
    EXPECT_NE(page->iGroupSelectedIndex, group) << "the list opens on a group that keeps entries";
    const TCorrectionReport& report = page->LastCorrection();
    const QString summary =
        RF_CorrectionResultText(services, page->iModifyCheckedOK, page->iModifyCheckedFailed, report.Together);
    EXPECT_TRUE(summary.startsWith(FormatWinW(RF_TextM(services, 15), {page->iModifyCheckedOK})))
        << summary.toStdString();
    EXPECT_EQ(page->Status->Text(1), summary);
    EXPECT_EQ(page->LabelEntriesSelected->text(), summary);
    EXPECT_EQ(page->Status->Text(0), FormatWinW(RF_TextI(services, 45), {engine.GetTotalEntriesCount()}));
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

bool Asked(const TScopedMsgBoxAnswers& answers, const QString& text)
{
    for (const TMsgBoxRequest& r : answers.Requests())
        if (r.Text.contains(text))
            return true;
    return false;
}

// Another scan holds the scan mutex: the box says so, and the page then says that this scan did
// not run, never that it is complete.
TEST_F(RegFixReportsTest, AScanRefusedByTheScanMutexSaysThatItDidNotRun)
{
    auto page = MakePage(services);
    page->Engine()->bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    const int scansBefore = RF_Settings(services).DateLastRegistryScan;
    {
        TScanMutexLock other;
        ASSERT_EQ(other.Result(), TScanMutexResult::smAcquired);
        ASSERT_TRUE(ScanAll(*page));
    }
    EXPECT_TRUE(Asked(*m_answers, RF_TextM(services, 71))) << "the box names the other scan";
    EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 1898));
    EXPECT_EQ(page->LabelInnerStep2->text(), RF_TextI(services, 1898)) << "the step does not say it was scanned";
    for (int line = 0; line < 3; ++line)
        EXPECT_FALSE(page->Status->Text(line).contains(RF_TextI(services, 188))) << line;
    EXPECT_EQ(RF_Settings(services).DateLastRegistryScan, scansBefore) << "no scan is recorded";
    // Once the other scan has gone, the next one runs to its end.
    page->BitBtnBackClick();
    ASSERT_TRUE(ScanAll(*page));
    EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 188));
}

// Without its exclusion definitions the engine refuses the pass: the box says why, the page says
// that the scan did not run.
TEST_F(RegFixReportsTest, AScanRefusedForLackOfDefinitionsSaysThatItDidNotRun)
{
    ASSERT_TRUE(QFile::remove(m_machine->Path() + QStringLiteral("/drive_c/Program Files/Corvenna/excluded.def")));
    auto page = MakePage(services);
    page->Engine()->bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    ASSERT_TRUE(ScanAll(*page));
    EXPECT_TRUE(page->Engine()->LastPassRefused());
    bool errorShown = false;
    for (const TMsgBoxRequest& r : m_answers->Requests())
        errorShown = errorShown || (r.Style & MB_ICONERROR) == MB_ICONERROR;
    EXPECT_TRUE(errorShown) << "the box says why";
    EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 1898));
    EXPECT_NE(page->Status->Text(0), RF_TextI(services, 188));
}

// "Scan the registry of all users" with fresh settings (no undo folder stored yet) on a machine
// whose only user is the current one: nothing is to be loaded, so nothing is said, on the scan page
// and on the search page alike.
TEST_F(RegFixReportsTest, AFirstScanOverAllUsersWithOneUserShowsNoErrorBox)
{
    const bool admin = UserIsAdmin;
    UserIsAdmin = true;
    ASSERT_TRUE(RF_Settings(services).UndoPath.isEmpty()) << "fresh settings";
    {
        auto page = MakePage(services);
        page->Engine()->bWarningTotalFoundEntries = false;
        page->bShowWarningOnEndScan = false;
        page->RBScanAllUsr->setChecked(true);
        ASSERT_TRUE(ScanAll(*page));
        EXPECT_TRUE(page->Engine()->LoadScanUserHives) << "the scan went over all users";
        EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 188));
    }
    {
        auto page = std::make_unique<TCVN_RegSearch>(services);
        page->resize(900, 640);
        page->CreateFrame(page.get());
        page->show();
        page->ShowFrame(page.get());
        QApplication::processEvents();
        page->RBScanAllUsr->setChecked(true);
        page->SetListedStrings({});
        page->EditSrch->setText(QStringLiteral("lumen"));
        page->BtnAddClick();
        page->BitBtnNextClick();
        ASSERT_TRUE(PumpUntil([&] { return !page->bBusy && !page->bScanRegRunning && !page->bScanDirsRunning; }));
        EXPECT_TRUE(page->Engine()->LoadScanUserHives);
    }
    UserIsAdmin = admin;
    // The search's end hint is the only box.
    for (const TMsgBoxRequest& r : m_answers->Requests())
        EXPECT_FALSE((r.Style & MB_ICONERROR) == MB_ICONERROR || r.Text.contains(QStringLiteral("hives")))
            << r.Text.toStdString();
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

/// What the bar, its label and the main window's title showed on the engine's ticks of a
/// registry pass (after the key count, when there is one).
struct TTickSamples
{
    struct TSample
    {
        int Value = 0;
        int Max = 0;
        QString Label;
        QString Title;
    };
    std::vector<TSample> Samples;

    void Watch(TCVN_RegFix& page, QWidget& window)
    {
        TRegFixClass& engine = *page.Engine();
        engine.iTimerTickPeriod = 1;
        const auto tick = engine.OnTimerTick;
        engine.OnTimerTick = [this, &page, &window, tick](TRegFixClass* e) {
            tick(e);
            if (!e->IsRegScanRunning() || e->IsCountRegRunning())
                return;
            QProgressBar* bar = page.Progress->ProgressBar1;
            Samples.push_back(
                {bar->value(), bar->maximum(), page.Progress->LabelProgress->text(), window.windowTitle()});
        };
    }
};

// A scan with the key count shows its percent in the window's title as in its label; the next
// scan without the count leaves the bar where it is (no range to count against, not the earlier
// scan's).
TEST_F(RegFixReportsTest, TheTitleCarriesThePercentAndWithoutTheCountNothingAdvancesTheBar)
{
    QWidget window;
    services.Shell().hMainWnd = &window;
    const std::shared_ptr<void> restore(nullptr, [&](void*) { services.Shell().hMainWnd = nullptr; });
    auto page = MakePage(services);
    TRegFixClass& engine = *page->Engine();
    engine.bWarningTotalFoundEntries = false;
    engine.WaitForFinishCountReg = true;
    page->bShowWarningOnEndScan = false;
    RF_Settings(services).ShowScanRegKeys = true; // keys reach the page one by one: many ticks
    const auto pageTick = engine.OnTimerTick;
    {
        TTickSamples counted;
        counted.Watch(*page, window);
        ASSERT_TRUE(ScanAll(*page));
        int withPercent = 0;
        for (const auto& s : counted.Samples) {
            if (s.Max <= 0 || s.Label.isEmpty())
                continue;
            ++withPercent;
            EXPECT_TRUE(s.Title.startsWith(s.Label + u' ' + FormatWinW(RF_TextI(services, 187), {1, 2})))
                << s.Title.toStdString() << " / " << s.Label.toStdString();
        }
        EXPECT_GE(withPercent, 3) << counted.Samples.size() << " ticks";
        ASSERT_GT(engine.iKeysCountedTotal, 0u);
    }
    engine.OnTimerTick = pageTick;
    engine.UseCountRegThreads = false;
    page->BitBtnBackClick();
    TTickSamples uncounted;
    uncounted.Watch(*page, window);
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_GE(uncounted.Samples.size(), 3u);
    for (const auto& s : uncounted.Samples) {
        EXPECT_EQ(s.Value, 0) << "of " << s.Max;
        EXPECT_TRUE(s.Label.isEmpty()) << s.Label.toStdString();
    }
}

// A registry pass in the main thread (no scan threads) answers the window between keys, also with
// the keys not shown: Stop acts during a category's walk, and each category counts its keys.
TEST_F(RegFixReportsTest, WithoutScanThreadsTheWindowAnswersDuringThePassAndStopActs)
{
    auto page = MakePage(services);
    TRegFixClass& engine = *page->Engine();
    engine.UseRegThreads = false;
    engine.bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    RF_Settings(services).ShowScanRegKeys = false;
    bool posted = false;
    bool clicked = false;
    bool ranDuringPass = false;
    int addedBeforeClick = 0;
    const auto added = engine.OnEntryAdded;
    engine.OnEntryAdded = [&](TEntry* entry) {
        added(entry);
        if (posted) {
            addedBeforeClick += clicked ? 0 : 1;
            return;
        }
        posted = true;
        // The user's click on Stop, waiting in the queue from the first entry on.
        QTimer::singleShot(0, page.get(), [&] {
            clicked = true;
            ranDuringPass = engine.IsRegScanRunning();
            page->BitBtnNextClick();
        });
    };
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_TRUE(posted);
    EXPECT_TRUE(ranDuringPass) << "the click was answered only after the pass";
    // Answered at the next key, not once the category's walk has ended.
    EXPECT_LE(addedBeforeClick, 1);
    EXPECT_TRUE(page->bScanStopped);
    EXPECT_EQ(page->Status->Text(0), RF_TextI(services, 1800));
}

TEST_F(RegFixReportsTest, EachCategoryCountsTheKeysOfItsWalkWithinTheCountedDepth)
{
    auto page = MakePage(services);
    TRegFixClass& engine = *page->Engine();
    engine.UseRegThreads = false; // every key reaches the page
    engine.bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    for (const bool shown : {false, true}) {
        RF_Settings(services).ShowScanRegKeys = shown;
        if (shown)
            page->BitBtnBackClick();
        ASSERT_TRUE(ScanAll(*page));
        std::uint64_t done = 0;
        int categories = 0;
        for (int c = 0; c < EntryTypeCount; ++c) {
            const int n = engine.ProgressRecord(TEntryType(c)).iKeysDone;
            done += std::uint64_t(n);
            categories += n > 0;
        }
        EXPECT_GT(categories, 1) << shown;
        EXPECT_EQ(done, engine.iCountedKeysScannedTotal) << shown;
        EXPECT_LT(done, engine.iKeysScannedTotal) << "keys below the counted depth are not counted";
    }
}

} // namespace
} // namespace cvn::test
