/*
 * Checks the cached theme flag against the system setting it reads, and which theme classes open
 * for a widget.
 */
#include "controls/uThemeDll.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace cvn;

TEST(uThemeDll, TheFlagIsCachedUntilItIsUpdated)
{
    SetSystemThemeActive(true);
    EXPECT_TRUE(UpdateThemesActive());
    // Changing the system setting leaves ThemesActive at its cached value until UpdateThemesActive
    // reads the setting again; CheckThemesActive already sees the new value.
    SetSystemThemeActive(false);
    EXPECT_TRUE(ThemesActive()); // cached
    EXPECT_FALSE(CheckThemesActive());
    EXPECT_FALSE(UpdateThemesActive());
    EXPECT_FALSE(ThemesActive());
    SetSystemThemeActive(true);
    EXPECT_TRUE(UpdateThemesActive());
}

TEST(uThemeDll, ThemesOpenForButtonsAndTreesOnly)
{
    QWidget w;
    HTHEME button = OpenThemeData(&w, QStringLiteral("Button"));
    EXPECT_TRUE(button.has_value());
    EXPECT_TRUE(IsThemeBackgroundPartiallyTransparent(button, BP_PUSHBUTTON, PBS_NORMAL));
    // Closing empties the handle.
    CloseThemeData(button);
    EXPECT_FALSE(button.has_value());
    EXPECT_TRUE(OpenThemeData(&w, QStringLiteral("TreeView")).has_value());
    EXPECT_FALSE(OpenThemeData(&w, QStringLiteral("Scrollbar")).has_value());
}
