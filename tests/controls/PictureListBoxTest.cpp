#include "controls/PictureListBox.h"

#include "controls/uThemeDll.h"
#include "uControlsTestUtil.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;
using enum plb_TCheckBoxState;

namespace {

struct TList
{
    QWidget host;
    TPictureListBox* list;
    int data[6] = {};

    explicit TList(int rows = 4)
    {
        SetSystemThemeActive(false);
        UpdateThemesActive();
        host.resize(220, 160);
        list = new TPictureListBox(&host);
        list->setGeometry(0, 0, 200, 150);
        list->SetItemHeight(20);
        for (int i = 0; i < rows; ++i)
            list->AddItemW(QStringLiteral("Row %1").arg(i), -1, &data[i]);
    }
    ~TList()
    {
        SetSystemThemeActive(true);
        UpdateThemesActive();
    }
    QPoint RowPoint(int row, int x) const { return QPoint(x, list->ItemRect(row).Top + 10); }
};

QPixmap Solid(QColor c)
{
    QPixmap pm(16, 16);
    pm.fill(c);
    return pm;
}

} // namespace

TEST(PictureListBox, RowsStayInStepWithTheListItems)
{
    TList t;
    EXPECT_EQ(t.list->GetItemCount(), 4);
    EXPECT_EQ(t.list->count(), 4);
    EXPECT_EQ(t.list->GetItemCaptionW(2), QStringLiteral("Row 2"));
    EXPECT_EQ(t.list->GetItemCaptionA(2), QByteArray("Row 2"));
    EXPECT_EQ(t.list->GetItemData(1), &t.data[1]);
    // Out of range: nothing happens, neutral results.
    EXPECT_EQ(t.list->GetItemData(4), nullptr);
    EXPECT_EQ(t.list->GetItemCaptionW(-1), QString());
    EXPECT_EQ(t.list->GetItemImageIndex(9, {}, false), -1);
    EXPECT_FALSE(t.list->SetItemCaptionW(4, QStringLiteral("x")));
    EXPECT_FALSE(t.list->DeleteItem(4));
    EXPECT_EQ(t.list->GetItemCheckState(7), plb_Unchecked);

    EXPECT_FALSE(t.list->DeleteItemByData(nullptr));
    EXPECT_TRUE(t.list->DeleteItemByData(&t.data[1]));
    EXPECT_EQ(t.list->GetItemCount(), 3);
    EXPECT_EQ(t.list->count(), 3);
    EXPECT_EQ(t.list->GetItemCaptionW(1), QStringLiteral("Row 2"));
    EXPECT_FALSE(t.list->DeleteItemByData(&t.data[1]));

    // Events replace the stored values for any index.
    t.list->OnGetItemCaptionW = [](TPictureListBox*, int index) { return QStringLiteral("E%1").arg(index); };
    EXPECT_EQ(t.list->GetItemCaptionW(99), QStringLiteral("E99"));
    t.list->SetItemIndex(0);
    t.list->Clear();
    EXPECT_EQ(t.list->GetItemCount(), 0);
    EXPECT_EQ(t.list->count(), 0);
    EXPECT_EQ(t.list->ItemIndex(), -1);
}

TEST(PictureListBox, SettersNormaliseTheirSetsAndAngles)
{
    TPictureListBox l;
    using enum TEdgeStyle;
    using enum THotTrackStyle;
    l.SetEdgeSelectedStyleSet(TEdgeStyleSet{esRAISEDINNER, esColorBorder});
    EXPECT_EQ(l.EdgeSelectedStyleSet(), TEdgeStyleSet{esColorBorder});
    l.SetHotTrackStyleSet(THotTrackStyleSet{htGradientFill, htColorFill});
    EXPECT_EQ(l.HotTrackStyleSet(), THotTrackStyleSet{htGradientFill});
    const std::pair<int, int> angles[] = {{3600, 0}, {-1800, 1800}, {1801, -1799}};
    for (const auto& [in, out] : angles) {
        l.SetGradientAngle(in);
        EXPECT_EQ(l.GradientAngle(), out);
        l.SetGradientAngleHotTrack(in);
        EXPECT_EQ(l.GradientAngleHotTrack(), out);
    }
    TIconList a(16, 16);
    TIconList b(16, 16);
    l.SetImageList(&a);
    l.SetHImageListHandler(&b);
    EXPECT_EQ(l.ImageList(), nullptr);
    l.SetImageList(&a);
    EXPECT_EQ(l.HImageListHandler(), nullptr);
    l.SetHImageListHandler(nullptr); // clearing clears nothing else
    EXPECT_EQ(l.ImageList(), &a);
}

TEST(PictureListBox, ToggleFollowsTheModeTable)
{
    struct TCase
    {
        bool radio;
        bool grayed;
        plb_TCheckBoxState from;
        plb_TCheckBoxState to;
    };
    const TCase cases[] = {{false, false, plb_Unchecked, plb_Checked}, {false, false, plb_Checked, plb_Unchecked},
                           {false, true, plb_Checked, plb_Grayed},     {false, true, plb_Grayed, plb_Unchecked},
                           {true, false, plb_Unchecked, plb_Checked},  {true, false, plb_Checked, plb_Checked},
                           {true, true, plb_Checked, plb_Grayed},      {true, true, plb_Grayed, plb_Grayed}};
    for (const TCase& c : cases) {
        TList t;
        t.list->CheckRadioState = c.radio;
        t.list->CheckAllowGrayed = true;
        t.list->SetItemCheckState(1, c.from);
        t.list->CheckAllowGrayed = c.grayed;
        int events = 0;
        plb_TCheckBoxState reported = plb_Unchecked;
        t.list->OnStateChanged = [&](TPictureListBox*, int index, plb_TCheckBoxState s) {
            ++events;
            reported = s;
            EXPECT_EQ(index, 1);
        };
        t.list->ToggleItemCheck(1);
        EXPECT_EQ(t.list->GetItemCheckState(1), c.to) << c.radio << c.grayed << int(c.from);
        EXPECT_EQ(events, 1); // also when nothing changed
        EXPECT_EQ(reported, c.to);
    }
}

TEST(PictureListBox, RadioModeKeepsOneRowChecked)
{
    TList t;
    t.list->CheckRadioState = true;
    t.list->SetItemCheckState(0, plb_Checked);
    t.list->ToggleItemCheck(2);
    EXPECT_EQ(t.list->GetItemCheckState(2), plb_Checked);
    EXPECT_EQ(t.list->GetItemCheckState(0), plb_Unchecked);
    // By code: a checked row cannot be unchecked, grayed is refused without CheckAllowGrayed.
    t.list->SetItemCheckState(2, plb_Unchecked);
    EXPECT_EQ(t.list->GetItemCheckState(2), plb_Checked);
    t.list->SetItemCheckState(3, plb_Grayed);
    EXPECT_EQ(t.list->GetItemCheckState(3), plb_Unchecked);
    t.list->SetItemCheckState(3, plb_Checked);
    EXPECT_EQ(t.list->GetItemCheckState(2), plb_Unchecked);
    EXPECT_EQ(t.list->GetCheckedCount(), 1);
    // CheckAllowChange off: the user cannot change anything.
    t.list->CheckAllowChange = false;
    t.list->ToggleItemCheck(0);
    EXPECT_EQ(t.list->GetItemCheckState(0), plb_Unchecked);
}

TEST(PictureListBox, CheckedCountIgnoresGrayedRows)
{
    TList t;
    t.list->CheckAllowGrayed = true;
    t.list->SetItemCheckState(0, plb_Checked);
    t.list->SetItemCheckState(1, plb_Grayed);
    t.list->SetItemCheckState(2, plb_Checked);
    EXPECT_EQ(t.list->GetCheckedCount(), 2);
}

TEST(PictureListBox, PressInTheCheckColumnTogglesTheCurrentRow)
{
    TList t;
    t.host.show();
    const int boxLeft = t.list->ItemRect(2).Left + 4;
    QTest::mouseClick(t.list->viewport(), Qt::LeftButton, {}, t.RowPoint(2, boxLeft + 2));
    EXPECT_EQ(t.list->ItemIndex(), 2);
    EXPECT_EQ(t.list->GetItemCheckState(2), plb_Checked);
    // Right of the box: selects, does not toggle.
    QTest::mouseClick(t.list->viewport(), Qt::LeftButton, {}, t.RowPoint(1, boxLeft + 40));
    EXPECT_EQ(t.list->ItemIndex(), 1);
    EXPECT_EQ(t.list->GetItemCheckState(1), plb_Unchecked);
    // Space toggles the current row.
    t.list->setFocus();
    QTest::keyClick(t.list, Qt::Key_Space);
    EXPECT_EQ(t.list->GetItemCheckState(1), plb_Checked);
}

TEST(PictureListBox, HorizontalExtentOnlyGrows)
{
    TList t;
    t.host.show();
    (void)Grab(t.list); // a paint sets iTextOffset
    const std::int64_t offset = t.list->iTextOffset();
    t.list->UpdateHorizontalExtent(100);
    EXPECT_EQ(t.list->HorizontalExtent(), int(offset + 105));
    t.list->UpdateHorizontalExtent(80);
    EXPECT_EQ(t.list->HorizontalExtent(), int(offset + 105));
}

TEST(PictureListBox, PaintsSelectionCheckBoxesGlyphsAndHotRows)
{
    TList t;
    TIconList icons(16, 16);
    icons.Add(Solid(Qt::red));
    t.list->SetHImageListHandler(&icons);
    t.list->SetItemImageIndex(0, 0);
    t.list->SetbGradientFill(false);
    t.list->ColorBkgSelected = clNavy;
    t.list->SetItemCheckState(0, plb_Checked);
    t.list->SetItemIndex(1);
    t.host.show();
    QImage image = Grab(t.list->viewport());
    const int cb = GetSystemMetrics(SM_CXMENUCHECK);
    const TRect r0 = t.list->ItemRect(0);
    const TRect r1 = t.list->ItemRect(1);
    // The selected row has its solid background.
    EXPECT_EQ(PixelAt(image, 150, r1.Top + 2), clNavy);
    // Row 0: check box at the offset, the glyph after it and the offset again.
    int dark = 0;
    for (int y = r0.Top + 5; y < r0.Top + 15; ++y)
        for (int x = 4 + 3; x < 4 + cb - 3; ++x)
            dark += GetRValue(PixelAt(image, x, y)) < 100 ? 1 : 0;
    EXPECT_GT(dark, 5);
    EXPECT_EQ(PixelAt(image, 4 + cb + 4 + 8, r0.Top + 10), clRed);
    // A row with index -1 and an image source keeps an empty glyph cell: the text starts after it.
    EXPECT_EQ(t.list->iTextOffset(), 4 + cb + 4 + 16 + 4 + 3);

    // Hot tracking paints the row under the mouse.
    t.list->SetHotTrackStyleSet(THotTrackStyleSet{THotTrackStyle::htColorFill});
    t.list->SetColorBkgHotTrack(clYellow);
    QMouseEvent move(QEvent::MouseMove, QPointF(150, t.list->ItemRect(2).Top + 5), QPointF(150, 50), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(t.list->viewport(), &move);
    EXPECT_EQ(t.list->HotIndex(), 2);
    image = Grab(t.list->viewport());
    EXPECT_EQ(PixelAt(image, 150, t.list->ItemRect(2).Top + 2), clYellow);
}

TEST(PictureListBox, TextStartsAtTheOffsetWithoutAnImageSource)
{
    TList t;
    t.list->SetCheckBoxSupport(false);
    t.host.show();
    (void)Grab(t.list->viewport());
    EXPECT_EQ(t.list->iTextOffset(), 4 + 3);
    {
        TScopedDpi dpi(144);
        (void)Grab(t.list->viewport());
        EXPECT_EQ(t.list->ScaledOffset(), 6);
        EXPECT_EQ(t.list->iTextOffset(), 6 + 3);
    }
}

TEST(PictureListBox, DrawItemExIgnoresRowsOutOfRange)
{
    TList t;
    int calls = 0;
    t.list->OnBeforeDrawItem = [&](TPictureListBox*, int, const TRect&, TOwnerDrawState) { ++calls; };
    t.list->DrawItemEx(-1, TRect{0, 0, 10, 10}, {}, false);
    t.list->DrawItemEx(4, TRect{0, 0, 10, 10}, {}, false);
    EXPECT_EQ(calls, 0);
}

TEST(PictureListBox, ScrolledListPaintsTheRowsInView)
{
    TList t(0);
    for (int i = 0; i < 5000; ++i)
        t.list->AddItemW(QStringLiteral("Row %1").arg(i), -1, nullptr);
    t.list->SetCheckBoxSupport(false);
    t.list->SetbGradientFill(false);
    t.list->ColorBkgSelected = clNavy;
    t.host.show();
    t.list->SetItemIndex(4000);
    t.list->scrollToItem(t.list->item(4000));
    QApplication::processEvents();
    const TRect r = t.list->ItemRect(4000);
    ASSERT_GE(r.Top, 0);
    ASSERT_LT(r.Top, t.list->viewport()->height());
    const QImage image = Grab(t.list->viewport());
    EXPECT_EQ(PixelAt(image, 150, r.Top + 2), clNavy);
    // The row above it is painted too, as an ordinary row.
    if (r.Top >= 20) {
        EXPECT_EQ(PixelAt(image, 150, r.Top - 18), ColorToRGB(clWindow));
    }
}
