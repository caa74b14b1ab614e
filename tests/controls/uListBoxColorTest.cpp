/*
 * Exercises the colour list box through a fixture that hosts one list, counts each colour-dialog
 * run and each before and after notification, and answers the dialog with a chosen colour or a
 * cancel. The tests check the per-row colour storage and how it grows, the fallbacks of the width
 * setters, and which presses and keys open the dialog. They also check the painted rows, comparing
 * viewport pictures from fresh fixtures so that only the setting under test differs.
 */
#include "controls/uListBoxColor.h"

#include "uControlsTestUtil.h"

#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

namespace {

// A list of `rows` captions inside a 200 by 200 host, with the dialog replaced by a lambda that
// captures this, so the fixture has to stay where it was built.
struct TColours
{
    // Parent of the list, so the list is deleted together with it.
    QWidget host;
    TListBoxColor* list;
    int dialogs = 0;
    int before = 0;
    int after = 0;
    bool confirm = true;
    TColor answer = clRed;
    TColor preset = 0;

    explicit TColours(int rows)
    {
        host.resize(200, 200);
        list = new TListBoxColor(&host);
        list->setGeometry(0, 0, 125, 190);
        for (int i = 0; i < rows; ++i)
            list->addItem(QStringLiteral("Colour %1").arg(i));
        // Stands in for the colour dialog: `preset` keeps the colour the list passes in, and only
        // when `confirm` is set is `answer` written back and true returned, which the list takes
        // as an accepted choice.
        list->ColorDialogRunner = [this](QWidget*, TColor& c) {
            ++dialogs;
            preset = c;
            if (confirm)
                c = answer;
            return confirm;
        };
        list->OnBeforeColorDlg = [this](QObject*) { ++before; };
        list->OnAfterColorDlg = [this](QObject*) { ++after; };
    }
};

} // namespace

TEST(uListBoxColor, ColoursGrowOnDemandAndIgnoreRowsOutOfRange)
{
    TColours t(10);
    // Reading row 5 of 10 gives the default white and grows the colour cells to 6, one past the
    // index read.
    EXPECT_EQ(t.list->GetColors(5), clWhite);
    EXPECT_EQ(t.list->ColorCellCount(), 6);
    // Row 10 is past the last of the 10 rows, so the write is dropped and the cells stay at 6.
    t.list->SetColors(10, clRed);
    EXPECT_EQ(t.list->ColorCellCount(), 6);
    EXPECT_EQ(t.list->GetColors(10), clWhite);
    EXPECT_EQ(t.list->GetColors(-1), clWhite);
    t.list->SetColors(8, clRed);
    EXPECT_EQ(t.list->ColorCellCount(), 9);
    EXPECT_EQ(t.list->GetColors(8), clRed);
    // Deleting rows does not move colours.
    delete t.list->takeItem(0);
    EXPECT_EQ(t.list->GetColors(8), clRed);
}

TEST(uListBoxColor, WidthSettersFallBackToTheirDefaults)
{
    TColours t(1);
    t.list->resize(125, 100);
    t.list->SetiColorBarWidth(33);
    t.list->SetiColorButtonWidth(50); // wider than the bar: Width div 3
    // 125 div 3 = 41 for the list resized to 125 pixels.
    EXPECT_EQ(t.list->iColorButtonWidth(), 41);
    // An offset as large as the whole width is refused and comes back as 3; a zero bar width falls
    // back to the same 41 as the button.
    t.list->SetiColorBarOffset(125);
    EXPECT_EQ(t.list->iColorBarOffset(), 3);
    t.list->SetiColorBarWidth(0);
    EXPECT_EQ(t.list->iColorBarWidth(), 41);
}

TEST(uListBoxColor, PressInTheBarZoneChoosesTheRowColour)
{
    TColours t(3);
    t.list->SetiColorBarWidth(33);
    t.list->SetiColorButtonWidth(10);
    t.list->SetiColorBarOffset(3);
    t.host.show();
    const int clientWidth = t.list->viewport()->width();
    const int barLeft = clientWidth - 3 - 33;
    // Five pixels into row 1, clear of its boundaries.
    const int rowY = t.list->ItemRect(1).Top + 5;
    // Five pixels left of the painted bar still counts (the zone starts a button width earlier).
    QTest::mouseClick(t.list->viewport(), Qt::LeftButton, {}, QPoint(barLeft - 5, rowY));
    EXPECT_EQ(t.dialogs, 1);
    // The pressed row becomes the pending one, the runner saw its unset colour (white), and the
    // answer clRed was stored, with one before and one after notification.
    EXPECT_EQ(t.list->PendingIndex(), 1);
    EXPECT_EQ(t.preset, clWhite);
    EXPECT_EQ(t.list->GetColors(1), clRed);
    EXPECT_EQ(t.before, 1);
    EXPECT_EQ(t.after, 1);
    // Below the last row nothing opens; left of the zone neither.
    QTest::mouseClick(t.list->viewport(), Qt::LeftButton, {}, QPoint(barLeft + 5, 180));
    QTest::mouseClick(t.list->viewport(), Qt::LeftButton, {}, QPoint(10, rowY));
    EXPECT_EQ(t.dialogs, 1);
}

TEST(uListBoxColor, EnterOpensTheDialogAndCancelKeepsTheColour)
{
    TColours t(3);
    t.list->SetColors(2, clBlue);
    t.host.show();
    t.list->setCurrentRow(2);
    t.list->setFocus();
    // The runner now cancels, so the stored blue must survive, while the after notification is
    // still expected.
    t.confirm = false;
    QTest::keyClick(t.list, Qt::Key_Return);
    EXPECT_EQ(t.dialogs, 1);
    EXPECT_EQ(t.preset, clBlue);
    EXPECT_EQ(t.after, 1);
    EXPECT_EQ(t.list->GetColors(2), clBlue);
    // A double click on row 0 at x 10, outside the bar zone, still opens the dialog and makes row
    // 0 pending; the count is only checked as at least 2.
    QTest::mouseDClick(t.list->viewport(), Qt::LeftButton, {}, QPoint(10, t.list->ItemRect(0).Top + 5));
    EXPECT_GE(t.dialogs, 2);
    EXPECT_EQ(t.list->PendingIndex(), 0);
}

TEST(uListBoxColor, PaintsTheColourBarOfEachRow)
{
    TColours t(2);
    t.list->SetiColorBarWidth(40);
    t.list->SetiColorButtonWidth(10);
    t.list->SetColors(0, clRed);
    t.list->SetColors(1, clLime);
    t.list->setCurrentRow(1);
    t.host.show();
    const QImage image = Grab(t.list->viewport());
    const int w = t.list->viewport()->width();
    // With a 40-pixel bar ending 3 pixels from the right and a 10-pixel button at its right end,
    // 12 pixels into the bar lies in the colour area.
    const int colourX = w - 3 - 40 + 12; // inside the colour area, left of the button
    EXPECT_EQ(PixelAt(image, colourX, t.list->ItemRect(0).Top + 8), clRed);
    EXPECT_EQ(PixelAt(image, colourX, t.list->ItemRect(1).Top + 8), clLime);
    // Row 1 is current, so its left end shows the system highlight colour.
    EXPECT_EQ(PixelAt(image, 5, t.list->ItemRect(1).Top + 1), ColorToRGB(clHighlight));
    // Five pixels left of the bar's right end falls inside the 10-pixel button.
    EXPECT_EQ(PixelAt(image, w - 3 - 5, t.list->ItemRect(0).Top + 2), ColorToRGB(clBtnFace)); // the button
}

namespace {

/// Three rows with colours, the middle one current, set up by `configure`, painted once.
QImage ColourPicture(const std::function<void(TListBoxColor*)>& configure)
{
    // Each call builds its own fixture, so pictures from separate calls share no state; the
    // returned image outlives the fixture.
    TColours t(3);
    t.list->SetiColorBarWidth(40);
    t.list->SetiColorButtonWidth(10);
    t.list->SetColors(0, clRed);
    t.list->SetColors(1, clLime);
    t.list->SetColors(2, clBlue);
    t.list->setCurrentRow(1);
    configure(t.list);
    t.host.show();
    return Grab(t.list->viewport());
}

QRect RowArea(int row)
{
    // Row geometry from an unconfigured three-row fixture, relied on to match the rows that
    // ColourPicture paints.
    TColours t(3);
    const TRect r = t.list->ItemRect(row);
    return QRect(r.Left, r.Top, RectWidth(r), RectHeight(r));
}

} // namespace

TEST(uListBoxColor, SelectionColoursPaintTheSelectedRowOnly)
{
    struct TCase
    {
        TColor background;
        TColor text;
    };
    // The second case gives the background as a raw TColor value rather than a named constant.
    const TCase cases[] = {{clNavy, clYellow}, {0x000080, clWhite}, {clHighlight, clRed}};
    const QImage plain = ColourPicture([](TListBoxColor*) {});
    const QRect selected = RowArea(1);
    for (const TCase& c : cases) {
        const QImage image = ColourPicture([&](TListBoxColor* l) {
            l->SetColorSelected(c.background);
            l->SetColorSelectedText(c.text);
            EXPECT_EQ(l->ColorSelected(), c.background);
            EXPECT_EQ(l->ColorSelectedText(), c.text);
        });
        // The background at the row's left end, the caption's ink in the text colour.
        EXPECT_EQ(PixelAt(image, 1, selected.top() + 1), ColorToRGB(c.background));
        // Counts pixels of exactly the text colour across x 2 to 59 of the selected row; more than
        // 3 means caption ink was drawn in that colour.
        int textPixels = 0;
        for (int y = selected.top(); y <= selected.bottom(); ++y)
            for (int x = 2; x < 60; ++x)
                textPixels += PixelAt(image, x, y) == ColorToRGB(c.text) ? 1 : 0;
        EXPECT_GT(textPixels, 3) << std::hex << c.text;
        // The other rows and the colour bars stay as they were.
        const TPictureDiff diff = DiffPixels(plain, image, selected);
        // At least one pixel of the selected row has to change, or the setters had no visible
        // effect.
        EXPECT_GT(diff.inside, 0);
        EXPECT_EQ(diff.outside, 0);
    }
    // The defaults are the system's selection colours.
    const QImage defaults = ColourPicture([](TListBoxColor* l) {
        l->SetColorSelected(clHighlight);
        l->SetColorSelectedText(clHighlightText);
    });
    // Setting the defaults explicitly must give a picture identical to the untouched one.
    EXPECT_EQ(defaults, plain);
}

TEST(uListBoxColor, ClearColorsTurnsEveryRowWhiteAgain)
{
    TColours t(4);
    t.list->SetColors(1, clRed);
    t.list->SetColors(3, clBlue);
    // Setting row 3 grew the cells to 4; row 1 already lay within them.
    ASSERT_EQ(t.list->ColorCellCount(), 4);
    t.list->ClearColors();
    // Clearing empties the storage; each read afterwards gives white again.
    EXPECT_EQ(t.list->ColorCellCount(), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t.list->GetColors(i), clWhite) << i;
    // Colours can be set again afterwards.
    t.list->SetColors(2, clLime);
    EXPECT_EQ(t.list->GetColors(2), clLime);

    // Painted: a cleared list looks like one that never had colours.
    const auto white = [](TListBoxColor* l) {
        l->ClearColors();
        l->SetColors(0, clWhite);
        l->SetColors(1, clWhite);
        l->SetColors(2, clWhite);
    };
    // Cleared colours must paint exactly like rows set to white one by one, and differently from
    // the red, lime and blue rows.
    const QImage cleared = ColourPicture([](TListBoxColor* l) { l->ClearColors(); });
    EXPECT_EQ(cleared, ColourPicture(white));
    const QImage coloured = ColourPicture([](TListBoxColor*) {});
    EXPECT_NE(cleared, coloured);
    const int colourX = cleared.width() - 3 - 40 + 12; // the picture is the viewport
    // Row 0 at the colour x: white after clearing, red where it was set.
    EXPECT_EQ(PixelAt(cleared, colourX, RowArea(0).top() + 8), clWhite);
    EXPECT_EQ(PixelAt(coloured, colourX, RowArea(0).top() + 8), clRed);
}
