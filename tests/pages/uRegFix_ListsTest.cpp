// The scan-and-fix page's group list: every group's caption, its count included, shows whole
// beside the list's scroll bar at the program's window size; pictured for a look.

#include "pages/uRegFix.h"
#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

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

} // namespace
} // namespace cvn::test
