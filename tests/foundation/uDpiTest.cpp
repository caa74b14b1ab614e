/*
 * Checks DPI scaling. ScaleDpi and UnscaleDpi convert between 96-DPI values and a given DPI with
 * MulDiv-style rounding, and GetWindowDpi asks an installed query, falling back to 96.
 */
#include "foundation/uDpi.h"

#include <gtest/gtest.h>

#include <limits>

using namespace cvn;

TEST(DpiTest, ScaleAndUnscale)
{
    EXPECT_EQ(ScaleDpi(96, 8), 8);
    // 8 × 144 / 96 = 12, and UnscaleDpi maps 12 back to 8.
    EXPECT_EQ(ScaleDpi(144, 8), 12);
    EXPECT_EQ(UnscaleDpi(144, 12), 8);
    EXPECT_EQ(ScaleDpi(120, 7), 9);   // 8.75 rounds to 9
    EXPECT_EQ(ScaleDpi(120, -7), -9); // halves and more round away from zero
    EXPECT_EQ(UnscaleDpi(0, 17), 17) << "no division by zero";
}

TEST(DpiTest, MulDivLikeTheSystem)
{
    EXPECT_EQ(MulDiv(5, 3, 2), 8);   // 7.5 -> 8
    EXPECT_EQ(MulDiv(-5, 3, 2), -8); // -7.5 -> -8
    EXPECT_EQ(MulDiv(5, 3, -2), -8);
    EXPECT_EQ(MulDiv(7, 1, 3), 2);
    // A zero divisor gives -1, as does a result that overflows 32 bits.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(std::numeric_limits<std::int32_t>::max(), 2, 1), -1);
    // The product is formed in wider arithmetic, so max × 4 / 4 returns max instead of
    // overflowing.
    EXPECT_EQ(MulDiv(std::numeric_limits<std::int32_t>::max(), 4, 4), std::numeric_limits<std::int32_t>::max());
}

TEST(DpiTest, WindowDpiComesFromTheInstalledQuery)
{
    EXPECT_EQ(GetWindowDpi(1), 96u);
    InitDpiFunctions([](TWindowHandle w) { return w == 7 ? 144u : 0u; });
    EXPECT_EQ(GetWindowDpi(7), 144u);
    EXPECT_EQ(GetWindowDpi(8), 96u) << "a query without an answer";
    // Installing nullptr removes the query, so every window reads as 96 again.
    InitDpiFunctions(nullptr);
    EXPECT_EQ(GetWindowDpi(7), 96u);
}
