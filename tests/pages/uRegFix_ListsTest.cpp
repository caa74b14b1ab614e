// The scan-and-fix page's group list: every group's caption, its count included, shows whole
// beside the list's scroll bar at the program's window size; pictured for a look.

#include "pages/uRegFix.h"
#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "support/uTestGui.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>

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

// A group's count stays on one line: the caption wraps before "(1 of 1)" or shortens its name, never
// "(1 / of 1)". At 96 and 144 dpi, with the group list at its narrowest and wider, by category (the
// longest names) and by risk; every caption's lines fit the item. Pictured for a look.
TEST_F(RegFixListsTest, AGroupCountIsNeverSplitAcrossLines)
{
    for (const std::uint32_t dpi : {96u, 144u}) {
        TScopedDpi scoped(dpi);
        const int scale = int(dpi);
        auto page = MakePage(services, 834 * scale / 96, 520 * scale / 96);
        page->bShowWarningOnEndScan = false;
        page->Engine()->bWarningTotalFoundEntries = false;
        ASSERT_TRUE(ScanAll(*page));
        TPictureListBox* groups = page->PListBoxGroups;
        for (const int grouping : {1, 2}) {
            page->ComboBoxViewBy->setCurrentIndex(page->ComboBoxViewBy->findData(grouping));
            page->ComboBoxViewByChange();
            for (const int width : {kGroupListMinWidth, 260 * scale / 96}) {
                SCOPED_TRACE(std::to_string(dpi) + " dpi, grouping " + std::to_string(grouping) + ", width " +
                             std::to_string(width));
                const int total = page->SplitterRegistry->width() - page->SplitterRegistry->handleWidth();
                page->SplitterRegistry->setSizes({width, total - width});
                QApplication::processEvents();
                const QPixmap shot = page->grab();
                EXPECT_TRUE(shot.save(ShotPath(
                    QStringLiteral("regfix-group-captions-%1dpi-%2-%3.png").arg(dpi).arg(grouping).arg(width))));
                ASSERT_GT(groups->GetItemCount(), 1);
                const QFontMetrics fm(groups->font());
                int drawnRows = 0;
                for (int i = 0; i < groups->GetItemCount(); ++i) {
                    const TEntriesGroup* g = page->GetGroupEntries(i);
                    ASSERT_NE(g, nullptr);
                    if (!groups->viewport()->rect().intersects(groups->visualRect(groups->model()->index(i, 0))))
                        continue; // scrolled out of sight: not drawn
                    const auto drawn = page->GroupCaptionDrawn(i);
                    ASSERT_FALSE(drawn.Text.isEmpty()) << "row " << i << " is drawn";
                    ++drawnRows;
                    const QString count =
                        QLatin1Char('(') +
                        RF_FormatCounts(RF_TextI(services, 71), {g->GetCheckedCount(), g->GetCount()}) +
                        QLatin1Char(')') + (g->Changed ? QStringLiteral("*") : QString());
                    // The lines as the list breaks them.
                    QStringList lines;
                    for (const QString& line : WrappedLines(drawn.Text, groups->font(), drawn.Rect.width()))
                        lines << QString(line).replace(QChar(0x00A0), QLatin1Char(' ')).trimmed();
                    EXPECT_TRUE(
                        std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(count); }))
                        << "row " << i << ": " << lines.join(QStringLiteral(" / ")).toStdString();
                    EXPECT_LE(int(lines.size()) * fm.lineSpacing(), drawn.Rect.height() + fm.leading())
                        << "row " << i << ": " << lines.join(QStringLiteral(" / ")).toStdString();
                    // The name is whole, or a start of it with "..." where the rest was.
                    const QString name =
                        QString(drawn.Text).replace(QChar(0x00A0), QLatin1Char(' ')).chopped(count.size()).trimmed();
                    EXPECT_TRUE(name == g->Caption ||
                                (name.endsWith(QChar(0x2026)) && g->Caption.startsWith(name.chopped(1).trimmed())))
                        << name.toStdString();
                }
                EXPECT_GT(drawnRows, 1);
            }
        }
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
