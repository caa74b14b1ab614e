// The scan-and-fix page's group list: every group's caption, its count included, shows whole
// beside the list's scroll bar at the program's window size; pictured for a look.

#include "pages/uRegFix.h"
#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>

namespace cvn::test {
namespace {

class RegFixListsTest : public TPageMachineTest
{
};

TEST_F(RegFixListsTest, EveryGroupCountShowsBesideTheScrollBar)
{
    // The page as the program's window holds it at 96 dpi.
    auto page = MakePage(services, 834, 520);
    ASSERT_TRUE(ScanAll(*page));
    QApplication::processEvents();
    TPictureListBox* groups = page->PListBoxGroups;
    ASSERT_GT(groups->GetItemCount(), 1);
    ASSERT_EQ(groups->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const QDir dir(QDir::temp().filePath(QStringLiteral("corvenna-page-shots")));
    QDir().mkpath(dir.path());
    for (int grouping = 1; grouping < 6; ++grouping) {
        page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(grouping));
        page->ComboBoxViewByChange();
        QApplication::processEvents();
        for (int i = 0; i < groups->GetItemCount(); ++i)
            EXPECT_LE(groups->ItemRect(i).Right, groups->viewport()->width())
                << "grouping " << grouping << " row " << i;
        EXPECT_TRUE(page->grab().save(dir.filePath(QStringLiteral("regfix_group_counts_%1.png").arg(grouping))));
    }
}

// Every grouping opens on the first group that holds entries, whether it is chosen after the
// scan or the scan ran in it: the correction groupings put groups first that are often empty.
TEST_F(RegFixListsTest, EveryGroupingOpensOnAGroupWithEntries)
{
    auto firstFilled = [](TCVN_RegFix& page) {
        for (int i = 0; i < page.PListBoxGroups->GetItemCount(); ++i)
            if (page.GetGroupEntries(i)->GetCount() > 0)
                return i;
        return -1;
    };
    for (const bool before : {false, true}) {
        for (int grouping = 0; grouping < 6; ++grouping) {
            SCOPED_TRACE(std::string(before ? "scanned in" : "chosen after the scan of") + " grouping " +
                         std::to_string(grouping));
            auto page = MakePage(services);
            page->Engine()->bWarningTotalFoundEntries = false;
            page->bShowWarningOnEndScan = false;
            if (before) {
                page->Engine()->iGroupView = std::uint8_t(grouping);
                page->SaveIniGroupView();
            }
            ASSERT_TRUE(ScanAll(*page));
            if (!before) {
                page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(grouping));
                page->ComboBoxViewByChange();
            }
            ASSERT_EQ(page->Engine()->iGroupView, grouping);
            const int first = firstFilled(*page);
            ASSERT_GE(first, 0) << "the demo machine has entries in every grouping";
            EXPECT_EQ(page->iGroupSelectedIndex, first);
            EXPECT_EQ(page->PListBoxGroups->ItemIndex(), first);
            EXPECT_GT(page->PListBoxRegItems->count(), 0);
        }
    }
}

// A fix that corrects every entry of the group shown leaves it empty while other groups keep their
// entries: the list then opens on the first group with entries, as after a scan, and does not sit
// on "(0 of 0)".
TEST_F(RegFixListsTest, AfterAFixThatEmptiesTheGroupShownTheListOpensOnAGroupWithEntries)
{
    auto page = MakePage(services);
    TRegFixClass& e = *page->Engine();
    e.bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    e.iGroupView = 2; // by risk
    page->SaveIniGroupView();
    ASSERT_TRUE(ScanAll(*page));
    // The group shown is the last one with entries, all of them checked, and nothing else.
    int shown = -1;
    for (int i = 0; i < page->PListBoxGroups->GetItemCount(); ++i)
        if (page->GetGroupEntries(i)->GetCount() > 0)
            shown = i;
    ASSERT_GT(shown, 0) << "the demo machine has entries of more than one risk";
    page->Set_iGroupSelectedIndex(shown);
    for (int c = 0; c < EntryTypeCount; ++c)
        if (TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list)
                SetEntryChecked(static_cast<TEntry*>(p), false);
    for (void* p : *page->GetGroupEntries(shown))
        SetEntryChecked(static_cast<TEntry*>(p), true);
    page->RefreshAllGroupCheckStates();
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    page->BitBtnNextClick(); // step 3
    ASSERT_EQ(page->iCurrentStep, 3);
    page->EditUndoFile->setText(QStringLiteral("C:\\undo\\lists.reg"));
    page->BitBtnNextClick();
    ASSERT_FALSE(page->bBusy);
    ASSERT_EQ(page->iModifyCheckedFailed, 0);
    ASSERT_GT(page->iModifyCheckedOK, 0);
    ASSERT_EQ(page->GetGroupEntries(shown)->GetCount(), 0) << "the fix emptied the group";
    int first = -1;
    for (int i = 0; i < page->PListBoxGroups->GetItemCount() && first < 0; ++i)
        if (page->GetGroupEntries(i)->GetCount() > 0)
            first = i;
    ASSERT_GE(first, 0) << "other groups keep their entries";
    EXPECT_EQ(page->iGroupSelectedIndex, first);
    EXPECT_EQ(page->PListBoxGroups->ItemIndex(), first);
    EXPECT_EQ(page->PListBoxRegItems->count(), page->GetGroupEntries(first)->GetCount());
    QApplication::processEvents();
    EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix_after_fix_group.png"))));
}

} // namespace
} // namespace cvn::test
