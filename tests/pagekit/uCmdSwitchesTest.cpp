/*
 * Checks that ReadCmdSwitches sets a flag for its slash word in any case, and also when the word
 * stands in quotes.
 */
#include "pagekit/uCmdSwitches.h"

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

TEST(CmdSwitchesTest, FlagsAreWholeWordsInAnyCase)
{
    const TCmdSwitches s = ReadCmdSwitches(
        QStringLiteral("corvenna.exe /Uninstall \"/AutoScan\" /SHOWSETTINGS /fullscreen /translate /debug"));
    EXPECT_TRUE(s.bUninstall);
    EXPECT_TRUE(s.bAutoScan);
    EXPECT_TRUE(s.bShowSettings);
    EXPECT_TRUE(s.bFullScreen);
    EXPECT_TRUE(s.bTranslate);
    EXPECT_TRUE(s.bDebug);

    // These words only begin like a flag (/debugger, /translated) or lack the slash (-debug,
    // debug), so none of them may set a flag.
    const TCmdSwitches none = ReadCmdSwitches(QStringLiteral("corvenna.exe /debugger /translated -debug debug"));
    EXPECT_FALSE(none.bDebug);
    EXPECT_FALSE(none.bTranslate);
    EXPECT_FALSE(none.bUninstall);
}

} // namespace
} // namespace cvn::test
