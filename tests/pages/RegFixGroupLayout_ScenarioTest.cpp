// The two layouts of the scan-and-fix page's group list on a copy of the demo machine: a column at
// the left or a row of four columns at the top, switched by a double click on the list; at the top
// a click on the first or the fourth column shown scrolls a column that way. Pictures of both at 96
// and 144 dpi for review.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "support/uTestGui.h"

#include <QDir>
#include <QLayout>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

namespace cvn::test {
namespace {

class RegFixGroupLayoutTest : public TPageMachineTest
{
};

/// A click in the middle of a group item, as the user gives it.
void ClickGroup(TCVN_RegFix& page, int index)
{
    const QRect r = page.PListBoxGroups->visualRect(page.PListBoxGroups->model()->index(index, 0));
    QTest::mouseClick(page.PListBoxGroups->viewport(), Qt::LeftButton, {}, r.center());
    QApplication::processEvents();
}

TEST_F(RegFixGroupLayoutTest, ADoubleClickPutsTheGroupsInARowOfFourColumnsAtTheTopAndBack)
{
    for (const std::uint32_t dpi : {96u, 144u}) {
        TScopedDpi scoped(dpi);
        auto page = MakePage(services, 1000, 640);
        page->bShowWarningOnEndScan = false;
        ASSERT_TRUE(ScanAll(*page));
        page->Engine()->iGroupView = 1; // by category: more groups than columns
        page->InitializeTree();
        QApplication::processEvents();
        TPictureListBox* groups = page->PListBoxGroups;
        ASSERT_GT(groups->GetItemCount(), kGroupColumnsAtTop);
        ASSERT_FALSE(page->bPListBoxGroupsAtTop);
        EXPECT_EQ(page->iGroupSelectedIndex, 0) << "the first group is shown";

        const QRect first = groups->visualRect(groups->model()->index(0, 0));
        QTest::mouseDClick(groups->viewport(), Qt::LeftButton, {}, first.center());
        QApplication::processEvents();
        ASSERT_TRUE(page->bPListBoxGroupsAtTop) << dpi;
        EXPECT_EQ(page->SplitterRegistry->orientation(), Qt::Vertical);
        EXPECT_EQ(groups->Columns(), kGroupColumnsAtTop);
        EXPECT_LT(page->FltPanGroups->geometry().bottom(), page->FltPanRegEntries->geometry().top())
            << "the groups stand above the entries";
        EXPECT_LE(page->FltPanRegEntries->geometry().top() - page->FltPanGroups->geometry().bottom(), 12)
            << "the entries take the room below the row";
        // One item high, and a scroll bar more: there are more groups than columns.
        const int border = page->FltPanGroups->layout()->contentsMargins().top();
        EXPECT_EQ(page->FltPanGroups->height(), 2 * border + 2 * groups->frameWidth() + groups->ItemHeight() +
                                                    groups->horizontalScrollBar()->sizeHint().height());
        EXPECT_TRUE(groups->horizontalScrollBar()->isVisible());
        // Four columns side by side, each a quarter of the list.
        const QRect a = groups->visualRect(groups->model()->index(0, 0));
        const QRect b = groups->visualRect(groups->model()->index(1, 0));
        EXPECT_EQ(a.top(), b.top());
        EXPECT_EQ(b.left(), a.right() + 1);
        EXPECT_NEAR(a.width(), groups->viewport()->width() / kGroupColumnsAtTop, 1);
        EXPECT_EQ(page->PListBoxRegItems->count(), page->GetGroupEntries(page->iGroupSelectedIndex)->GetCount())
            << "the entry list is built again";
        EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-groups-at-top-%1dpi.png").arg(dpi))));

        // The fourth column shown scrolls one column to the right, the first one back to the left.
        EXPECT_EQ(groups->TopIndex(), 0);
        ClickGroup(*page, kGroupColumnsAtTop - 1);
        EXPECT_EQ(page->iGroupSelectedIndex, kGroupColumnsAtTop - 1);
        EXPECT_EQ(groups->TopIndex(), 1) << dpi;
        ClickGroup(*page, 1);
        EXPECT_EQ(page->iGroupSelectedIndex, 1);
        EXPECT_EQ(groups->TopIndex(), 0) << dpi;

        // Double click again: back at the left, as a column.
        QTest::mouseDClick(groups->viewport(), Qt::LeftButton, {}, first.center());
        QApplication::processEvents();
        EXPECT_FALSE(page->bPListBoxGroupsAtTop);
        EXPECT_EQ(page->SplitterRegistry->orientation(), Qt::Horizontal);
        EXPECT_EQ(groups->Columns(), 0);
        EXPECT_LT(page->FltPanGroups->geometry().right(), page->FltPanRegEntries->geometry().left());
        EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-groups-at-left-%1dpi.png").arg(dpi))));
    }
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(RegFixGroupLayoutTest, TheCategoriesOfStepOneStandInTwoEvenColumns)
{
    for (const std::uint32_t dpi : {96u, 144u}) {
        TScopedDpi scoped(dpi);
        auto page = MakePage(services, 900, 640);
        QApplication::processEvents();
        TPictureListBox* list = page->PListBoxSelCategories;
        const int n = list->GetItemCount();
        ASSERT_GT(n, 2);
        const int rows = (n + 1) / 2;
        const auto rect = [&](int i) { return list->visualRect(list->model()->index(i, 0)); };
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(rect(i).left(), i < rows ? rect(0).left() : rect(rows).left()) << dpi << " item " << i;
            EXPECT_EQ(rect(i).top(), rect(i % rows).top()) << dpi << " item " << i;
            EXPECT_LE(rect(i).right(), list->viewport()->width()) << "every category in view: " << i;
        }
        EXPECT_GT(rect(rows).left(), rect(0).right() - 1) << "the second column beside the first";
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-step1-columns-%1dpi.png").arg(dpi))));
    }
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

// With the groups at the top the entry list takes all the room below their row, whatever moved
// the results area: step 3 and back, a taller or a shorter page.
TEST_F(RegFixGroupLayoutTest, WithTheGroupsAtTheTopTheEntriesKeepTheRoomBelowTheRow)
{
    struct TMove
    {
        const char* Name;
        std::function<void(TCVN_RegFix&)> Run;
    };
    const TMove moves[] = {
        {"step 3 and back",
         [](TCVN_RegFix& p) {
             p.BitBtnNextClick();
             QApplication::processEvents();
             p.BitBtnBackClick();
         }},
        {"taller", [](TCVN_RegFix& p) { p.resize(p.width(), p.height() + 120); }},
        {"shorter", [](TCVN_RegFix& p) { p.resize(p.width(), p.height() - 200); }},
        {"step 3 and back again",
         [](TCVN_RegFix& p) {
             p.BitBtnNextClick();
             QApplication::processEvents();
             p.BitBtnBackClick();
         }},
    };
    for (const std::uint32_t dpi : {96u, 144u}) {
        TScopedDpi scoped(dpi);
        auto page = MakePage(services, 1000, 640);
        page->bShowWarningOnEndScan = false;
        ASSERT_TRUE(ScanAll(*page));
        page->Engine()->iGroupView = 1;
        page->InitializeTree();
        if (!page->bPListBoxGroupsAtTop) // the page keeps the layout of the page before
            page->PListBoxGroupsDblClick();
        QApplication::processEvents();
        ASSERT_TRUE(page->bPListBoxGroupsAtTop);
        for (const TMove& m : moves) {
            SCOPED_TRACE(std::string(m.Name) + " at " + std::to_string(dpi) + " dpi");
            m.Run(*page);
            QApplication::processEvents();
            ASSERT_EQ(page->iCurrentStep, 2);
            const QRect row = page->FltPanGroups->geometry();
            const QRect entries = page->FltPanRegEntries->geometry();
            EXPECT_EQ(row.height(), page->FltPanGroups->maximumHeight()) << "the row keeps its height";
            EXPECT_LE(entries.top() - row.bottom(), 12) << "no band between the row and the entries";
            EXPECT_GE(entries.bottom(), page->SplitterRegistry->height() - 2) << "the entries reach the bottom";
        }
        EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regfix-groups-at-top-after-step3-%1dpi.png").arg(dpi))));
    }
}

} // namespace
} // namespace cvn::test
