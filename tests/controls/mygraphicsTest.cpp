#include "controls/mygraphics.h"

#include "uControlsTestUtil.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

namespace {

QImage Paint(int w, int h, const std::function<void(TCanvas&)>& draw)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    TCanvas canvas(&painter);
    draw(canvas);
    painter.end();
    return image;
}

} // namespace

TEST(mygraphics, AnglesNormaliseIntoTheHalfOpenCircle)
{
    const std::pair<int, int> cases[] = {{0, 0},        {3600, 0},      {3700, 100}, {-1800, 1800}, {1800, 1800},
                                         {1801, -1799}, {-1799, -1799}, {7200, 0},   {-5400, 1800}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NormaliseGradientAngle(in), out) << in;
}

TEST(mygraphics, LineCountFollowsTheExtentAlongTheAxis)
{
    EXPECT_EQ(GradientLineCount(100, 20, 0), 20); // D 20, pen 2, step 1
    EXPECT_EQ(GradientLineCount(100, 20, 900), 100);
    EXPECT_EQ(GradientLineCount(1000, 1000, 0), 200); // pen 10, step 5
    // However big the rectangle, no more than 241 lines.
    EXPECT_LE(GradientLineCount(30000, 30000, 450), 241);
    EXPECT_EQ(GradientLineCount(0, 0, 0), 0);
}

TEST(mygraphics, ClippingFindsTheSegmentInsideTheBox)
{
    QPoint a;
    QPoint b;
    // A horizontal line through the box.
    ASSERT_TRUE(ClipGradientLine(100, 5, -50, 5, 99, 18, a, b));
    EXPECT_EQ(a, QPoint(0, 5));
    EXPECT_EQ(b, QPoint(99, 5));
    // A vertical line: both ends clamped.
    ASSERT_TRUE(ClipGradientLine(10, -3, 10, 40, 99, 18, a, b));
    EXPECT_EQ(a, QPoint(10, 0));
    EXPECT_EQ(b, QPoint(10, 18));
    // A line below the box misses it.
    EXPECT_FALSE(ClipGradientLine(100, 19, -50, 19, 99, 18, a, b));
    // A diagonal through the corners.
    ASSERT_TRUE(ClipGradientLine(0, 0, 20, 20, 10, 10, a, b));
    EXPECT_EQ(a, QPoint(0, 0));
    EXPECT_EQ(b, QPoint(10, 10));
}

TEST(mygraphics, AngleZeroRunsTopToBottomAndStopsShortOfTheEndColour)
{
    const QImage image = Paint(100, 20, [](TCanvas& c) {
        GradientFillAngle(c, TRect{0, 0, 100, 20}, clRed, clBlue, 0);
    });
    // The first line (colour 1) and the last visible one (line 18 of 20, not quite colour 2).
    EXPECT_TRUE(Near(PixelAt(image, 50, 0), clRed, 16));
    const TColor bottom = PixelAt(image, 50, 19);
    EXPECT_GT(GetBValue(bottom), 200);
    EXPECT_LT(GetBValue(bottom), 255);
    EXPECT_GT(GetRValue(bottom), 0);
    // Colours only move from red to blue downwards.
    for (int y = 1; y < 20; ++y)
        EXPECT_GE(GetBValue(PixelAt(image, 50, y)), GetBValue(PixelAt(image, 50, y - 1))) << y;
    // The band covers the rectangle to its right edge.
    EXPECT_NE(PixelAt(image, 99, 10), clBlack);
}

TEST(mygraphics, DirectionsOfTheAngles)
{
    struct TCase
    {
        int angle;
        QPoint first;  // where colour 1 shows
        QPoint second; // where (nearly) colour 2 shows
    };
    const TCase cases[] = {
        {900, {0, 30}, {98, 30}}, {-900, {98, 30}, {0, 30}}, {1800, {50, 58}, {50, 0}}, {450, {0, 0}, {98, 58}}};
    for (const TCase& c : cases) {
        const QImage image = Paint(100, 60, [&](TCanvas& canvas) {
            GradientFillAngle(canvas, TRect{0, 0, 100, 60}, clRed, clBlue, c.angle);
        });
        EXPECT_GT(GetRValue(PixelAt(image, c.first.x(), c.first.y())), 200) << c.angle;
        EXPECT_GT(GetBValue(PixelAt(image, c.second.x(), c.second.y())), 200) << c.angle;
    }
}

TEST(mygraphics, HugeRectanglesAreLeftUnpainted)
{
    const QImage image = Paint(20, 20, [](TCanvas& c) {
        GradientFillAngle(c, TRect{0, 0, 40001, 20}, clRed, clBlue, 0);
    });
    EXPECT_EQ(PixelAt(image, 5, 5), clBlack);
}

TEST(mygraphics, GradientFillAngleKeepsTheCanvasPen)
{
    Paint(20, 20, [](TCanvas& c) {
        c.Pen = TPen{clLime, 3, TPenStyle::psDot};
        GradientFillAngle(c, TRect{0, 0, 20, 20}, clRed, clBlue, 450);
        EXPECT_EQ(c.Pen.Color, clLime);
        EXPECT_EQ(c.Pen.Width, 3);
        EXPECT_EQ(c.Pen.Style, TPenStyle::psDot);
    });
}

TEST(mygraphics, BandsRunInTheirDirectionAndEndOnTheEndColour)
{
    const QImage down = Paint(10, 255, [](TCanvas& c) {
        c.Brush.Color = clLime;
        GradientFillRect(c, TRect{0, 0, 10, 255}, TFillDirection::fdBottomToTop, clRed, clBlue);
        EXPECT_EQ(c.Brush.Color, clLime);
    });
    EXPECT_EQ(PixelAt(down, 5, 0), clBlue); // colour 2 at the top
    EXPECT_EQ(PixelAt(down, 5, 254), clRed);
    const QImage right = Paint(255, 10, [](TCanvas& c) {
        GradientFillRect(c, TRect{0, 0, 255, 10}, TFillDirection::fdLeftToRight, clRed, clBlue);
    });
    EXPECT_EQ(PixelAt(right, 0, 5), clRed);
    EXPECT_EQ(PixelAt(right, 254, 5), clBlue);
    // Ten rows: most bands are empty, the last band covering a row gives its colour.
    const QImage small = Paint(4, 10, [](TCanvas& c) {
        GradientFillRect(c, TRect{0, 0, 4, 10}, TFillDirection::fdTopToBottom, clBlack, clWhite);
    });
    EXPECT_EQ(PixelAt(small, 1, 9), RGB(243, 243, 243)); // band 242: bands 243 to 254 are empty
    EXPECT_NE(PixelAt(small, 1, 0), clBlack);            // band 12 is the last one on row 0
}
