#include "controls/PictureListBox.h"

#include "controls/uThemeDll.h"
#include "uControlsTestUtil.h"

#include <QTest>

#include <functional>
#include <map>
#include <memory>

#include <QScrollBar>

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

namespace {

/// A list of 200 x 150 with rows of `rowHeight`, set up by `configure` before its rows are added,
/// painted once.
QImage ListPicture(const std::function<void(TPictureListBox*)>& configure, const QStringList& captions,
                   int rowHeight = 20)
{
    TList t(0);
    t.list->SetItemHeight(rowHeight);
    configure(t.list);
    if (t.list->GetItemCount() == 0)
        for (const QString& caption : captions)
            t.list->AddItemW(caption, 0, nullptr);
    t.host.show();
    return Grab(t.list->viewport());
}

TIconList& SolidIcons(QColor colour)
{
    static std::map<QRgb, std::unique_ptr<TIconList>> lists;
    std::unique_ptr<TIconList>& list = lists[colour.rgb()];
    if (!list) {
        list = std::make_unique<TIconList>(16, 16);
        list->Add(Solid(colour));
    }
    return *list;
}

} // namespace

TEST(PictureListBox, Utf8RowsAreTheSameRowsAsUtf16Ones)
{
    const QString captions[] = {QStringLiteral("Fonts"), QStringLiteral(u"Größe der Schlüssel"),
                                QStringLiteral(u"Ключ реестра"), QString()};
    for (const QString& caption : captions) {
        TList t(0);
        int data = 0;
        EXPECT_EQ(t.list->AddItemA(caption.toUtf8(), 3, &data), 0);
        EXPECT_EQ(t.list->GetItemCount(), 1);
        EXPECT_EQ(t.list->count(), 1);
        EXPECT_EQ(t.list->GetItemCaptionW(0), caption);
        EXPECT_EQ(t.list->GetItemImageIndex(0, {}, false), 3);
        EXPECT_EQ(t.list->GetItemData(0), &data);
        EXPECT_EQ(t.list->GetItemCheckState(0), plb_Unchecked);

        // Drawn alike: added in UTF-8, renamed in UTF-8, or added in UTF-16.
        const QImage viaW = ListPicture([&](TPictureListBox* l) { l->AddItemW(caption, 0, nullptr); }, {});
        const QImage viaA = ListPicture([&](TPictureListBox* l) { l->AddItemA(caption.toUtf8(), 0, nullptr); }, {});
        const QImage renamed = ListPicture(
            [&](TPictureListBox* l) {
                l->AddItemW(QStringLiteral("Old name"), 0, nullptr);
                EXPECT_TRUE(l->SetItemCaptionA(0, caption.toUtf8()));
            },
            {});
        EXPECT_EQ(viaA, viaW) << caption.toStdString();
        EXPECT_EQ(renamed, viaW) << caption.toStdString();
    }
    TList t(2);
    EXPECT_TRUE(t.list->SetItemCaptionA(1, QByteArray("Gr\xc3\xb6\xc3\x9f"
                                                      "e")));
    EXPECT_EQ(t.list->GetItemCaptionW(1), QStringLiteral(u"Größe"));
    EXPECT_FALSE(t.list->SetItemCaptionA(2, QByteArray("out of range")));
    EXPECT_FALSE(t.list->SetItemCaptionA(-1, QByteArray("out of range")));
}

TEST(PictureListBox, HotTrackGlyphSourcesExcludeEachOther)
{
    TPictureListBox l;
    TIconList a(16, 16);
    TIconList b(16, 16);
    l.SetImageListHotTrack(&a);
    EXPECT_EQ(l.ImageListHotTrack(), &a);
    l.SetHImageListHotTrackHandler(&b);
    EXPECT_EQ(l.ImageListHotTrack(), nullptr);
    EXPECT_EQ(l.HImageListHotTrackHandler(), &b);
    l.SetImageListHotTrack(&a);
    EXPECT_EQ(l.HImageListHotTrackHandler(), nullptr);
    l.SetHImageListHotTrackHandler(nullptr); // clearing clears nothing else
    EXPECT_EQ(l.ImageListHotTrack(), &a);
    l.SetImageListHotTrack(nullptr);
    EXPECT_EQ(l.ImageListHotTrack(), nullptr);
    // The hot-track sources leave the ordinary ones alone.
    l.SetImageList(&a);
    l.SetHImageListHotTrackHandler(&b);
    EXPECT_EQ(l.ImageList(), &a);
}

TEST(PictureListBox, IconChangeDrawsTheHotTrackGlyphs)
{
    using enum THotTrackStyle;
    struct TCase
    {
        const char* name;
        bool hotAsHandle;
        bool normalAsHandle;
        bool iconChange;
        QColor glyph;
    };
    const TCase cases[] = {{"hot list, icon change", false, false, true, Qt::green},
                           {"hot handle, icon change", true, false, true, Qt::green},
                           {"hot list, normal handle, icon change", false, true, true, Qt::green},
                           {"hot list, no icon change", false, false, false, Qt::red},
                           {"hot handle, no icon change", true, true, false, Qt::red}};
    const QRect glyphCell(4, 2, 16, 16); // check boxes off: the glyph at the offset, centred in the row
    for (const TCase& c : cases) {
        const auto normal = [&](TPictureListBox* l) {
            l->SetCheckBoxSupport(false);
            if (c.normalAsHandle)
                l->SetHImageListHandler(&SolidIcons(Qt::red));
            else
                l->SetImageList(&SolidIcons(Qt::red));
            if (c.iconChange)
                l->SetHotTrackStyleSet(THotTrackStyleSet{htIconChange});
        };
        // Hot-track glyphs in the normal glyphs' colour, then in their own.
        const auto hot = [&](QColor colour) {
            return ListPicture(
                [&](TPictureListBox* l) {
                    normal(l);
                    if (c.hotAsHandle)
                        l->SetHImageListHotTrackHandler(&SolidIcons(colour));
                    else
                        l->SetImageListHotTrack(&SolidIcons(colour));
                },
                {QStringLiteral("Row")});
        };
        const QImage without = hot(Qt::red);
        const QImage with = hot(Qt::green);
        EXPECT_EQ(PixelAt(without, glyphCell.center().x(), glyphCell.center().y()), clRed) << c.name;
        EXPECT_EQ(PixelAt(with, glyphCell.center().x(), glyphCell.center().y()), QColorToColor(c.glyph)) << c.name;
        const TPictureDiff diff = DiffPixels(without, with, glyphCell);
        EXPECT_EQ(diff.inside > 0, c.iconChange) << c.name;
        EXPECT_EQ(diff.outside, 0) << c.name;
    }
    // With icon change and no hot-track source the rows have no glyph: the text starts at the offset.
    TList t(1);
    t.list->SetCheckBoxSupport(false);
    t.list->SetImageList(&SolidIcons(Qt::red));
    t.list->SetHotTrackStyleSet(THotTrackStyleSet{htIconChange});
    t.host.show();
    (void)Grab(t.list->viewport());
    EXPECT_EQ(t.list->iTextOffset(), 4 + 3);
}

TEST(PictureListBox, AlignmentTextPlacesTheCaptionInItsRow)
{
    using enum plb_TAlignmentText;
    const int rowHeight = 60;
    const int LH = QFontMetrics(TPictureListBox().font()).height();
    struct TCase
    {
        const char* name;
        bool wordBreak;
        QString caption;
        int lines;
    };
    const TCase cases[] = {
        {"one line", false, QStringLiteral("Invalid file paths"), 1},
        {"one line, word break", true, QStringLiteral("Fonts"), 1},
        {"two lines, word break", true, QStringLiteral("Start menu entries of removed programs"), 2},
    };
    for (const TCase& c : cases) {
        std::pair<int, int> ink[3];
        const plb_TAlignmentText places[] = {plb_Top, plb_Center, plb_Bottom};
        for (int i = 0; i < 3; ++i) {
            const QImage picture = ListPicture(
                [&](TPictureListBox* l) {
                    l->SetCheckBoxSupport(false);
                    l->bWordBreak = c.wordBreak;
                    l->resize(c.lines == 2 ? 160 : 200, 150);
                    l->SetAlignmentText(places[i]);
                    EXPECT_EQ(l->AlignmentText(), places[i]);
                },
                {c.caption}, rowHeight);
            ink[i] = InkRows(picture, QRect(0, 0, picture.width(), rowHeight));
            ASSERT_GE(ink[i].first, 0) << c.name;
        }
        // The same lines, moved down by half the free height and by all of it.
        const int free = c.wordBreak ? std::max(0, rowHeight - c.lines * LH) : rowHeight - LH;
        const int centre = c.wordBreak ? free / 2 : (rowHeight - LH) / 2;
        EXPECT_EQ(ink[1].first - ink[0].first, centre) << c.name;
        EXPECT_EQ(ink[2].first - ink[0].first, free) << c.name;
        EXPECT_EQ(ink[2].second - ink[2].first, ink[0].second - ink[0].first) << c.name;
        if (c.lines == 2) {
            EXPECT_GT(ink[0].second - ink[0].first, LH) << c.name; // really two lines
        }
    }
    // Centred rows put the caption under the glyph whatever AlignmentText says.
    const auto centred = [](plb_TAlignmentText place) {
        return ListPicture(
            [&](TPictureListBox* l) {
                l->SetCheckBoxSupport(false);
                l->SetAlignment(TAlignment::taCenter);
                l->SetAlignmentText(place);
            },
            {QStringLiteral("Fonts")}, rowHeight);
    };
    EXPECT_EQ(centred(plb_Top), centred(plb_Bottom));
    EXPECT_EQ(centred(plb_Center), centred(plb_Bottom));
}

TEST(PictureListBox, CheckFixedSizeSetsTheBoxAndItsPressZone)
{
    const int cb = GetSystemMetrics(SM_CXMENUCHECK);
    const int rowHeight = 30;
    struct TCase
    {
        bool fixed;
        int boxTop;    // relative to the row
        int boxBottom; // exclusive
        int boxRight;  // exclusive
    };
    const TCase cases[] = {{true, (rowHeight - GetSystemMetrics(SM_CYMENUCHECK)) / 2,
                            (rowHeight - GetSystemMetrics(SM_CYMENUCHECK)) / 2 + GetSystemMetrics(SM_CYMENUCHECK),
                            4 + cb},
                           {false, 1, rowHeight - 1, 4 + rowHeight - 2}};
    // Flat boxes on a yellow list: the box is its grey frame around a white inside.
    const auto look = [](TPictureListBox* l) {
        l->SetColor(clYellow);
        l->SetCheckBoxFlat(true);
    };
    QImage pictures[2];
    for (int i = 0; i < 2; ++i) {
        const TCase& c = cases[i];
        TList t(0);
        t.list->SetItemHeight(rowHeight);
        look(t.list);
        t.list->SetCheckFixedSize(c.fixed);
        EXPECT_EQ(t.list->CheckFixedSize(), c.fixed);
        t.list->AddItemW(QStringLiteral("Row 0"), -1, nullptr);
        t.list->AddItemW(QStringLiteral("Row 1"), -1, nullptr);
        t.host.show();
        const QImage image = Grab(t.list->viewport());
        pictures[i] = image;
        const TRect row = t.list->ItemRect(0);
        EXPECT_EQ(t.list->CheckBoxRect(0), (TRect{4, row.Top + c.boxTop, c.boxRight, row.Top + c.boxBottom}));
        // Frame on the box's edges, white inside, the list's colour just outside.
        const int midY = row.Top + (c.boxTop + c.boxBottom) / 2;
        EXPECT_EQ(PixelAt(image, 4, midY), ColorToRGB(clBtnShadow)) << c.fixed;
        EXPECT_EQ(PixelAt(image, c.boxRight - 1, midY), ColorToRGB(clBtnShadow)) << c.fixed;
        EXPECT_EQ(PixelAt(image, c.boxRight, midY), clYellow) << c.fixed;
        EXPECT_EQ(PixelAt(image, 6, row.Top + c.boxTop + 2), clWhite) << c.fixed;
        EXPECT_EQ(PixelAt(image, 6, row.Top + c.boxTop - 1), clYellow) << c.fixed;
        // The text follows the box.
        EXPECT_EQ(t.list->iTextOffset(), c.boxRight + 4 + 3) << c.fixed;

        // A press right of the fixed box, but within a row height of the box's left, toggles only
        // the full-height box.
        QTest::mouseClick(t.list->viewport(), Qt::LeftButton, {}, QPoint(4 + cb + 3, t.list->ItemRect(1).Top + 10));
        EXPECT_EQ(t.list->ItemIndex(), 1);
        EXPECT_EQ(t.list->GetItemCheckState(1), c.fixed ? plb_Unchecked : plb_Checked) << c.fixed;
        // Inside both boxes it toggles either.
        QTest::mouseClick(t.list->viewport(), Qt::LeftButton, {}, QPoint(6, t.list->ItemRect(0).Top + 15));
        EXPECT_EQ(t.list->GetItemCheckState(0), plb_Checked) << c.fixed;
    }
    // The two pictures differ in the check-box column and the moved captions only.
    const TPictureDiff diff = DiffPixels(pictures[0], pictures[1], QRect(0, 0, 120, 2 * rowHeight));
    EXPECT_GT(diff.inside, 0);
    EXPECT_EQ(diff.outside, 0);
}

// A list that wraps its captions and never scrolls sideways keeps every row inside its viewport,
// also once its vertical scroll bar has appeared: the end of a caption (a group's count) is never
// drawn under the scroll bar.
TEST(PictureListBox, RowsOfAListWithoutSidewaysScrollingStayBesideTheScrollBar)
{
    TList t(0);
    t.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t.list->bWordBreak = true;
    t.list->SetItemHeight(48);
    t.host.show();
    QApplication::processEvents();
    int data[12] = {};
    for (int i = 0; i < 12; ++i)
        t.list->AddItemW(QStringLiteral("Obsolete Start menu entries (%1 of 12)").arg(i), -1, &data[i]);
    QApplication::processEvents();
    (void)Grab(t.list);
    t.list->UpdateHorizontalExtent(400); // a caption wider than the list
    QApplication::processEvents();
    ASSERT_TRUE(t.list->verticalScrollBar()->isVisible());
    for (int i = 0; i < t.list->GetItemCount(); ++i)
        EXPECT_LE(t.list->ItemRect(i).Right, t.list->viewport()->width()) << i;
}

// A key that moves the current row chooses that row as a click does; a move the program makes, a
// key that moves nothing and Space (which ticks the current row) do not.
TEST(PictureListBox, KeyMovesRunTheClickHandlerAsAClickDoes)
{
    TList t(6);
    t.host.resize(220, 80);
    t.list->setGeometry(0, 0, 200, 70); // three rows in view: the page keys move by a page
    t.host.show();
    std::vector<int> clicks;
    t.list->OnClick = [&](QObject*) { clicks.push_back(t.list->ItemIndex()); };
    t.list->SetItemIndex(0);
    t.list->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(clicks.empty()) << "setting the index is no click";

    struct TStep
    {
        Qt::Key key;
        int row;    ///< the current row afterwards
        bool click; ///< whether the handler ran, with that row current
    };
    const TStep steps[] = {
        {Qt::Key_Down, 1, true}, {Qt::Key_End, 5, true},       {Qt::Key_Down, 5, false},  {Qt::Key_Home, 0, true},
        {Qt::Key_Up, 0, false},  {Qt::Key_PageDown, -1, true}, {Qt::Key_PageUp, 0, true}, {Qt::Key_Space, 0, false},
    };
    for (const TStep& s : steps) {
        // The key's name as text: QTest::toString hands over a buffer the caller would have to free.
        SCOPED_TRACE(QKeySequence(s.key).toString().toStdString());
        const std::size_t before = clicks.size();
        QTest::keyClick(t.list, s.key);
        if (s.row >= 0) {
            EXPECT_EQ(t.list->ItemIndex(), s.row);
        } else {
            EXPECT_GT(t.list->ItemIndex(), 0);
        }
        ASSERT_EQ(clicks.size(), before + (s.click ? 1 : 0));
        if (s.click) {
            EXPECT_EQ(clicks.back(), t.list->ItemIndex()) << "the handler sees the row the key moved to";
        }
    }
    // Space ticked the current row only.
    for (int i = 0; i < t.list->GetItemCount(); ++i)
        EXPECT_EQ(t.list->GetItemCheckState(i), i == 0 ? plb_Checked : plb_Unchecked) << i;

    // A rebuild and the index the program sets afterwards run no handler either.
    const std::size_t before = clicks.size();
    t.list->ClearItems();
    for (int i = 0; i < 4; ++i)
        t.list->AddItemW(QStringLiteral("Again %1").arg(i), -1, nullptr);
    t.list->SetItemIndex(2);
    t.list->SetItemIndex(-1);
    t.list->SetItemIndex(3);
    QApplication::processEvents();
    EXPECT_EQ(clicks.size(), before);
}

// Laid out in two columns, an update of a row of the right column (its check box ticked, say)
// paints that row; the first row below the update in the left column comes before it.
TEST(PictureListBox, AnUpdateOfARightColumnRowPaintsThatRow)
{
    TList t(6);
    t.host.resize(420, 80);
    t.list->setGeometry(0, 0, 400, 70);
    t.list->SetColumns(2);
    t.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t.list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t.host.show();
    QApplication::processEvents();
    // Three rows a column: rows 3 to 5 stand in the right one, beside rows 0 to 2.
    const int right = 3;
    const TRect rr = t.list->ItemRect(right);
    ASSERT_GT(rr.Left, t.list->ItemRect(0).Left) << "row 3 heads the right column";
    ASSERT_EQ(rr.Top, t.list->ItemRect(0).Top);
    t.list->SetItemCheckState(right, plb_Checked);
    t.list->SetItemCheckState(5, plb_Checked);
    QApplication::processEvents();
    const QImage whole = Grab(t.list->viewport());

    for (const int row : {3, 4, 5}) {
        SCOPED_TRACE(row);
        // The viewport painted for the row's rectangle alone (as the box's update asks), over a
        // colour no row uses.
        const QRect area = ToQRect(t.list->ItemRect(row));
        QImage part(whole.size(), QImage::Format_RGB32);
        part.fill(QColor(255, 0, 255));
        t.list->viewport()->render(&part, area.topLeft(), QRegion(area), QWidget::RenderFlags());
        const TPictureDiff diff = DiffPixels(whole, part, area);
        EXPECT_EQ(diff.inside, 0) << "the row is drawn as in the whole picture";
    }
    // The check box's own rectangle, as ticking it updates it.
    const QRect box = ToQRect(t.list->CheckBoxRect(right));
    QImage part(whole.size(), QImage::Format_RGB32);
    part.fill(QColor(255, 0, 255));
    t.list->viewport()->render(&part, box.topLeft(), QRegion(box), QWidget::RenderFlags());
    EXPECT_EQ(DiffPixels(whole, part, box).inside, 0) << "the ticked box is drawn";
}
