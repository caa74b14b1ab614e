/*
 * Tests a gradient fill control: its defaults, and how the effective angle comes from the fill
 * direction unless a non-zero angle is set. Angles are in tenths of a degree and wrap to a full
 * turn. The tests also cover the colour-count limit, a rendered left-to-right gradient, and the
 * physical-memory helpers.
 */
#include "controls/GradFill.h"

#include "uControlsTestUtil.h"

#include <gtest/gtest.h>

using namespace cvn;
using namespace cvn::test;

TEST(GradFill, AngleZeroTakesTheDirection)
{
    TGradientFill g;
    EXPECT_EQ(g.width(), 105);
    EXPECT_EQ(g.height(), 105);
    EXPECT_EQ(g.BeginColor(), clBlue);
    EXPECT_EQ(g.EndColor(), clBlack);
    // Each direction's implied angle, e.g. fdLeftToRight is 900, a quarter turn.
    const std::pair<TFillDirection, int> cases[] = {{TFillDirection::fdTopToBottom, 0},
                                                    {TFillDirection::fdBottomToTop, 1800},
                                                    {TFillDirection::fdLeftToRight, 900},
                                                    {TFillDirection::fdRightToLeft, -900}};
    for (const auto& [direction, angle] : cases) {
        g.SetFillDirection(direction);
        EXPECT_EQ(g.EffectiveAngle(), angle);
    }
    g.SetGradientAngle(450);
    EXPECT_EQ(g.EffectiveAngle(), 450);
    // 3600 wraps to 0, and a zero angle falls back to the direction left by the loop,
    // fdRightToLeft, hence -900.
    g.SetGradientAngle(3600); // stored as 0: the direction again
    EXPECT_EQ(g.GradientAngle(), 0);
    EXPECT_EQ(g.EffectiveAngle(), -900);
    // A negative angle is normalised into range: -1800 is stored as 1800.
    g.SetGradientAngle(-1800);
    EXPECT_EQ(g.GradientAngle(), 1800);
    // A new direction discards the angle set before.
    g.SetFillDirection(TFillDirection::fdTopToBottom);
    EXPECT_EQ(g.GradientAngle(), 0);
    EXPECT_EQ(g.EffectiveAngle(), 0);
    // The count is clamped to at most 255.
    g.SetNumberOfColors(300);
    EXPECT_EQ(g.NumberOfColors(), 255);
}

TEST(GradFill, PaintsLeftToRight)
{
    TGradientFill g;
    g.resize(100, 20);
    g.SetBeginColor(clRed);
    g.SetEndColor(clBlue);
    g.SetFillDirection(TFillDirection::fdLeftToRight);
    const QImage image = Grab(&g);
    // The thresholds allow for colour banding: the first column is near red, and the last is near
    // blue with little red.
    EXPECT_GT(GetRValue(PixelAt(image, 0, 10)), 230);
    EXPECT_GT(GetBValue(PixelAt(image, 99, 10)), 230);
    EXPECT_LT(GetRValue(PixelAt(image, 99, 10)), 25);
}

TEST(GradFill, MemoryFiguresAreThoseOfTheComputer)
{
    const std::uint64_t total = GetTotalPhysMemory();
    const std::uint64_t avail = GetAvailPhysMemory();
    // 16 << 20 is 16 MiB.
    EXPECT_GT(total, std::uint64_t(16) << 20); // any computer that runs the program has more
    EXPECT_GT(avail, 0u);
    // The available memory can never exceed the total.
    EXPECT_LE(avail, total);
}
