#include "pagekit/uCmdSwitches.h"

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

using enum TPageType;

struct TStartCase
{
    const char* CommandLine;
    TPageType Page;
};

TEST(CmdSwitchesTest, StartPageFollowsThePrecedence)
{
    const TStartCase cases[] = {
        {"corvenna.exe", ptHome},
        {"corvenna.exe /regscan", ptRegFix},
        {"corvenna.exe /AUTOSCAN", ptRegFix},
        {"corvenna.exe /regdefrag /regsearch", ptRegSearch}, // order 2 beats order 5
        {"corvenna.exe /fullrestore /fullbackup", ptRegFullBackup},
        {"corvenna.exe /restwizard", ptRegSmallRestore},
        {"corvenna.exe /RegRestore", ptRegSmallRestore},
        {"corvenna.exe /regmanage /regdefrag", ptRegManage},
        {"corvenna.exe /regsnapwizard /fullbackup", ptRegCompare},
        {"corvenna.exe /fullrestore", ptRegFullRestore},
        {"corvenna.exe \"/regsearch\"", ptRegSearch}, // quotes removed
        {"corvenna.exe '/regdefrag'", ptRegDefrag},
        {"corvenna.exe /regsearchx", ptHome}, // a longer word does not count
        {"corvenna.exe x/regsearch", ptHome},
        {"corvenna.exe /regsearch=1", ptHome},
        {"/regscan", ptHome}, // the program's own word never counts
        {"corvenna.exe /showsettings /regscan /regsearch", ptRegFix},
    };
    for (const TStartCase& c : cases)
        EXPECT_EQ(StartPageFromCmdLine(QString::fromLatin1(c.CommandLine)), c.Page) << c.CommandLine;
}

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
    EXPECT_EQ(s.StartPage, ptRegFix);

    const TCmdSwitches none = ReadCmdSwitches(QStringLiteral("corvenna.exe /debugger /translated -debug debug"));
    EXPECT_FALSE(none.bDebug);
    EXPECT_FALSE(none.bTranslate);
    EXPECT_FALSE(none.bUninstall);
    EXPECT_EQ(none.StartPage, ptHome);
}

} // namespace
} // namespace cvn::test
