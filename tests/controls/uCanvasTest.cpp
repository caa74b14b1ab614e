/*
 * Checks the canvas wrapper by its pixel results: each test paints through a TCanvas that wraps a
 * QPainter on a white image, then reads single pixels or counts dark ones. Together they cover
 * colour conversion, line and rectangle extents, inverted focus rectangles, 3D edge colours, text
 * measuring and alignment, check-box drawing and the bit set type. The text test builds its own
 * painter so it can query font metrics before any painting.
 */
#include "controls/uCanvas.h"

#include "uControlsTestUtil.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

namespace {

// Runs draw on a fresh white image; the painter is ended before the image is returned, so all
// drawing has reached the image.
QImage Paint(int w, int h, const std::function<void(TCanvas&)>& draw)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TCanvas canvas(&painter);
    draw(canvas);
    painter.end();
    return image;
}

} // namespace

TEST(uCanvas, SystemColoursComeFromThePaletteAndFixedOnesStay)
{
    // Fixed RGB values pass through unchanged, while system colour constants resolve to the
    // matching entries of the current application palette.
    EXPECT_EQ(ColorToRGB(0x123456), 0x123456u);
    EXPECT_EQ(ColorToRGB(clBtnFace), QColorToColor(QApplication::palette().color(QPalette::Button)));
    EXPECT_EQ(ColorToRGB(clHighlight), QColorToColor(QApplication::palette().color(QPalette::Highlight)));
    EXPECT_EQ(GetRValue(RGB(1, 2, 3)), 1);
    EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
}

TEST(uCanvas, OnePixelLinesLeaveOutTheirEndPoint)
{
    const QImage image = Paint(10, 10, [](TCanvas& c) {
        c.Pen.Color = clRed;
        c.MoveTo(1, 5);
        c.LineTo(6, 5);
    });
    EXPECT_EQ(PixelAt(image, 1, 5), clRed);
    EXPECT_EQ(PixelAt(image, 5, 5), clRed);
    // A line from x 1 to x 6 colours pixels 1 to 5 only: its end point is left out.
    EXPECT_EQ(PixelAt(image, 6, 5), clWhite);
}

TEST(uCanvas, RectangleFillsAndOutlinesInsideItsRightAndBottomEdge)
{
    const QImage image = Paint(10, 10, [](TCanvas& c) {
        c.Pen.Color = clRed;
        c.Brush.Color = clBlue;
        c.Rectangle(1, 1, 6, 6);
    });
    EXPECT_EQ(PixelAt(image, 1, 1), clRed);
    EXPECT_EQ(PixelAt(image, 5, 5), clRed);
    EXPECT_EQ(PixelAt(image, 3, 3), clBlue);
    // Rectangle(1, 1, 6, 6) puts its outline on rows and columns 1 and 5, so pixel (6, 6) keeps
    // the background.
    EXPECT_EQ(PixelAt(image, 6, 6), clWhite);
}

TEST(uCanvas, FocusRectangleDrawnTwiceLeavesNothing)
{
    const QImage once = Paint(12, 12, [](TCanvas& c) { c.DrawFocusRect(TRect{1, 1, 11, 11}); });
    // The dotted outline inverts alternate pixels on the white image, starting with the corner.
    EXPECT_EQ(PixelAt(once, 1, 1), clBlack); // every other pixel inverted
    EXPECT_EQ(PixelAt(once, 2, 1), clWhite);
    const QImage twice = Paint(12, 12, [](TCanvas& c) {
        c.DrawFocusRect(TRect{1, 1, 11, 11});
        c.DrawFocusRect(TRect{1, 1, 11, 11});
    });
    // A second focus rectangle inverts the same dotted pixels back, so the whole of row 1 is white
    // again.
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(PixelAt(twice, x, 1), clWhite) << x;
}

TEST(uCanvas, EdgesUseTheClassicColours)
{
    const QImage raised = Paint(10, 10, [](TCanvas& c) { c.DrawEdge(TRect{0, 0, 10, 10}, BDR_RAISEDINNER, BF_RECT); });
    // A raised inner edge is light on the left and dark on the right.
    EXPECT_EQ(PixelAt(raised, 0, 5), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(PixelAt(raised, 9, 5), ColorToRGB(clBtnShadow));
    const QImage sunken = Paint(10, 10, [](TCanvas& c) { c.DrawEdge(TRect{0, 0, 10, 10}, EDGE_SUNKEN, BF_RECT); });
    EXPECT_EQ(PixelAt(sunken, 0, 5), ColorToRGB(clBtnShadow));
    // A sunken edge has two rings on its left side: the button shadow outside and the darker 3D
    // shadow one pixel in.
    EXPECT_EQ(PixelAt(sunken, 1, 5), ColorToRGB(cl3DDkShadow));
    EXPECT_EQ(PixelAt(sunken, 9, 5), ColorToRGB(clBtnHighlight));
}

TEST(uCanvas, TextMeasuresAndAligns)
{
    QImage image(200, 40, QImage::Format_RGB32);
    QPainter painter(&image);
    TCanvas canvas(&painter);
    const QFontMetrics fm = canvas.Metrics();
    TRect r{10, 5, 200, 5};
    // With DT_CALCRECT nothing is drawn; the call returns the text height and rewrites r to the
    // text's extent, keeping its left edge at 10.
    EXPECT_EQ(canvas.DrawText(QStringLiteral("Scan"), r, DT_CALCRECT | DT_NOPREFIX), fm.height());
    EXPECT_EQ(r.Left, 10);
    EXPECT_EQ(RectWidth(r), fm.horizontalAdvance(QStringLiteral("Scan")));
    // Word wrap measures several lines in the given width.
    TRect wrapped{0, 0, fm.horizontalAdvance(QStringLiteral("one two")), 0};
    canvas.DrawText(QStringLiteral("one two three four"), wrapped, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GE(RectHeight(wrapped), 2 * fm.height());
    // An empty text measures nothing.
    TRect empty{3, 3, 50, 50};
    EXPECT_EQ(canvas.DrawText(QString(), empty, DT_CALCRECT), 0);
    // An empty string collapses the rectangle to its top-left corner (3, 3).
    EXPECT_EQ(empty, (TRect{3, 3, 3, 3}));
    painter.end();

    // A single line centred vertically and horizontally; without DT_SINGLELINE it stays on top.
    auto inkRows = [](const QImage& img) {
        // top and bottom stay -1 when no pixel differs from white.
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (PixelAt(img, x, y) != clWhite) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
        return std::pair{top, bottom};
    };
    const QImage centred = Paint(200, 60, [](TCanvas& c) {
        c.FontColor = clBlack;
        TRect box{0, 0, 200, 60};
        c.DrawText(QStringLiteral("Xy"), box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    });
    const QImage top = Paint(200, 60, [](TCanvas& c) {
        c.FontColor = clBlack;
        TRect box{0, 0, 200, 60};
        c.DrawText(QStringLiteral("Xy"), box, DT_VCENTER | DT_CENTER);
    });
    // In a 60-pixel box the single centred line starts below row 15; the same flags without
    // DT_SINGLELINE leave the text at the top, above row 10.
    EXPECT_GT(inkRows(centred).first, 15);
    EXPECT_LT(inkRows(top).first, 10);
}

TEST(uCanvas, CheckBoxesShowTheirState)
{
    auto centre = [](std::uint32_t state) {
        const QImage image = Paint(13, 13, [state](TCanvas& c) {
            c.DrawFrameControl(TRect{0, 0, 13, 13}, DFC_BUTTON, state);
        });
        // Counts pixels of the inner 7 by 7 square whose red channel is below 100; the white
        // background has red 255, so only a drawn mark or dot is counted.
        int dark = 0;
        for (int y = 3; y < 10; ++y)
            for (int x = 3; x < 10; ++x)
                if (GetRValue(PixelAt(image, x, y)) < 100)
                    ++dark;
        return dark;
    };
    EXPECT_EQ(centre(DFCS_BUTTONCHECK), 0);
    EXPECT_GT(centre(DFCS_BUTTONCHECK | DFCS_CHECKED), 5);
    EXPECT_GT(centre(DFCS_BUTTONRADIO | DFCS_CHECKED), 3);
    EXPECT_EQ(centre(DFCS_BUTTONRADIO), 0);
}

TEST(uCanvas, SetsHoldTheirMembers)
{
    enum class E : std::uint8_t
    {
        a,
        b,
        c
    };
    TSet<E> s{E::a, E::c};
    EXPECT_TRUE(s.Contains(E::a));
    EXPECT_FALSE(s.Contains(E::b));
    // Each enumerator sets the bit of its own value: a is 0 and c is 2, giving 0b101.
    EXPECT_EQ(s.Bits(), 0b101u);
    s.Exclude(E::a);
    EXPECT_EQ(s, TSet<E>{E::c});
    EXPECT_TRUE(TSet<E>{}.IsEmpty());
}
