// The scan-and-fix page's group list: every group's caption, its count included, shows whole
// beside the list's scroll bar at the program's window size; pictured for a look.

#include "pages/uRegFix.h"
#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"

#include <QComboBox>
#include <QDir>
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

} // namespace
} // namespace cvn::test
