/*
 * Tests a flat bevel control: its defaults and how its setters clamp and map values, then what it
 * paints, checked by grabbing the control's image and sampling pixels. Each paint test makes a
 * fresh host with Host and parents a bevel to it, so the host's unique_ptr also deletes the bevel.
 * It then shows the host and calls Grab. OnPaint handlers check that painting reaches the owner
 * and that Canvas is set only while painting.
 */
#include "controls/FlatBevel.h"

#include "uControlsTestUtil.h"

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

namespace {

// Builds a 120x80 widget filled with the given colour, so any pixel the bevel leaves undrawn reads
// back as that colour.
std::unique_ptr<QWidget> Host(TColor background)
{
    auto host = std::make_unique<QWidget>();
    QPalette pal = host->palette();
    pal.setColor(QPalette::Window, ColorToQColor(background));
    host->setPalette(pal);
    // Without auto-fill the Window colour would not be painted, and the "clear" pixels could not
    // be compared with the background.
    host->setAutoFillBackground(true);
    host->resize(120, 80);
    return host;
}

} // namespace

TEST(FlatBevel, SettersStoreAndNormalise)
{
    TFlatBevel b;
    EXPECT_EQ(b.FlatShape(), TFlatBevelShape::fbsNone);
    EXPECT_TRUE(b.Ctl3D());
    EXPECT_EQ(b.CornerRound(), 10);
    // A negative radius is clamped to 0.
    b.SetCornerRound(-5);
    EXPECT_EQ(b.CornerRound(), 0);
    b.SetFlatShape(TFlatBevelShape::fbsRightLine);
    // fbsRightLine maps to base Shape 5.
    EXPECT_EQ(b.Shape(), 5);
    b.SetFlatShape(TFlatBevelShape::fbsTopBottomLine); // no base shape of its own
    EXPECT_EQ(b.Shape(), 5);
}

TEST(FlatBevel, FlatBoxIsFilledInsideItsOutline)
{
    auto host = Host(clSilver);
    // A raw new is fine here: the host owns its child and deletes it.
    auto* b = new TFlatBevel(host.get());
    b->setGeometry(10, 10, 100, 50);
    b->SetFlatShape(TFlatBevelShape::fbsBox);
    b->SetCtl3D(false);
    b->SetCornerRound(0);
    b->SetColorBevel(clRed);
    b->SetColor(clYellow);
    int painted = 0;
    b->OnPaint = [&](QObject*) {
        ++painted;
        // Canvas must be available inside OnPaint.
        EXPECT_NE(b->Canvas(), nullptr);
    };
    host->show();
    const QImage image = Grab(b);
    // In the 100x50 box, (0,25), (99,25) and (50,49) lie on the left, right and bottom edges of
    // the outline, and (50,25) lies inside the fill.
    EXPECT_EQ(PixelAt(image, 0, 25), clRed);
    EXPECT_EQ(PixelAt(image, 99, 25), clRed);
    EXPECT_EQ(PixelAt(image, 50, 49), clRed);
    EXPECT_EQ(PixelAt(image, 50, 25), clYellow);
    EXPECT_GE(painted, 1);
    // Once painting is over, Canvas is null again.
    EXPECT_EQ(b->Canvas(), nullptr);
}

TEST(FlatBevel, ShapesDrawWhereTheyShould)
{
    struct TCase
    {
        TFlatBevelShape shape;
        bool ctl3D;
        QPoint line;  // a pixel on the line
        QPoint clear; // a pixel that stays the background
        TColor colour;
    };
    using enum TFlatBevelShape;
    // Each case names one pixel that must take the line colour and one that must keep the silver
    // background. With Ctl3D the colour comes from the bevel cuts rather than ColorBevel.
    const TCase cases[] = {
        {fbsTopLine, false, {50, 0}, {50, 49}, clRed},
        {fbsBottomLine, false, {50, 49}, {50, 0}, clRed},
        {fbsLeftRightLine, false, {99, 25}, {50, 25}, clRed},
        // 3D: the outer bottom line lies outside, the inner one (raised: shadow) shows.
        {fbsBottomLine, true, {50, 49}, {50, 0}, clBtnShadow},
        {fbsTopLine, true, {50, 1}, {50, 49}, clBtnHighlight},
    };
    for (const TCase& c : cases) {
        auto host = Host(clSilver);
        auto* b = new TFlatBevel(host.get());
        b->setGeometry(0, 0, 100, 50);
        b->SetFlatShape(c.shape);
        b->SetCtl3D(c.ctl3D);
        b->SetColorBevel(clRed);
        b->SetBevelOuter(TBevelCut::bvLowered);
        b->SetBevelInner(TBevelCut::bvRaised);
        host->show();
        const QImage image = Grab(b);
        // The streamed shape and flag identify which case failed.
        EXPECT_EQ(PixelAt(image, c.line.x(), c.line.y()), ColorToRGB(c.colour)) << int(c.shape) << c.ctl3D;
        EXPECT_EQ(PixelAt(image, c.clear.x(), c.clear.y()), clSilver) << int(c.shape) << c.ctl3D;
    }
}

TEST(FlatBevel, NoneAndBevelCutsNoneDrawNothingButOnPaintFires)
{
    for (TFlatBevelShape shape : {TFlatBevelShape::fbsNone, TFlatBevelShape::fbsFrame, TFlatBevelShape::fbsTopLine}) {
        auto host = Host(clSilver);
        auto* b = new TFlatBevel(host.get());
        b->setGeometry(0, 0, 60, 40);
        b->SetFlatShape(shape);
        // Only Ctl3D is turned on and no cut is set, so even fbsFrame and fbsTopLine are expected
        // to leave every sampled pixel silver.
        b->SetCtl3D(true); // both cuts bvNone
        bool painted = false;
        b->OnPaint = [&](QObject*) { painted = true; };
        host->show();
        const QImage image = Grab(b);
        // Corners, an edge midpoint and the centre.
        for (const QPoint p : {QPoint(0, 0), QPoint(30, 0), QPoint(0, 20), QPoint(59, 39), QPoint(30, 20)})
            EXPECT_EQ(PixelAt(image, p.x(), p.y()), clSilver) << int(shape);
        EXPECT_TRUE(painted);
    }
}
