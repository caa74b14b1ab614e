// The shell state travels with the services object: a services object made while another one
// exists sees none of that one's state, and that one's state is as it was when it ends.

#include "shell/uShellState.h"

#include "shell/chkupd.h"
#include "shell/uProcMainMigrate.h"
#include "shell/ucvn_main.h"

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

// The outer object gets a non-default value in every part of the shell state. An inner object made
// while the outer one lives must see only defaults, for example PeriodCheckVersion 7, DelayMs 2500
// and exit code 1. After the inner one ends, the outer one must still hold 3, 10 and 2.
TEST(ShellStateTest, EachServicesObjectHasAStateOfItsOwn)
{
    TCvnServices outer;
    CheckVerSettings(outer).PeriodCheckVersion = 3;
    AgentSettings(outer).AgentShowTrayIcon = false;
    UpdateFlow(outer).bAutoCheckUpdate = true;
    ProcAgentContext(outer).ExeFile = QStringLiteral("C:\\outer.exe");
    SplashParams(outer).DelayMs = 10;
    ShellState(outer).iUninstallExitCode = 2;
    CheckUpdate(outer) = std::make_unique<TCheckUpdate>();
    int steps = 0;
    outer.Shell().Hooks.ShellStepHook = [&steps](const char*) { ++steps; };
    // The maker returns nullptr because only its presence in the page table is checked, never a
    // built page.
    outer.Pages().SetMaker(TPageType::ptHome, [](TCvnServices&) -> TPageFrame* { return nullptr; });
    {
        TCvnServices inner;
        EXPECT_EQ(CheckVerSettings(inner).PeriodCheckVersion, 7);
        EXPECT_TRUE(AgentSettings(inner).AgentShowTrayIcon);
        EXPECT_FALSE(UpdateFlow(inner).bAutoCheckUpdate);
        EXPECT_TRUE(ProcAgentContext(inner).ExeFile.isEmpty());
        EXPECT_EQ(SplashParams(inner).DelayMs, 2500);
        EXPECT_EQ(procmain_UninstallExitCode(inner), 1);
        EXPECT_EQ(CheckUpdate(inner), nullptr);
        EXPECT_FALSE(inner.Shell().Hooks.ShellStepHook);
        EXPECT_FALSE(inner.Pages().Has(TPageType::ptHome));
        // The state accessor must hand back the very object that the services' shell part owns.
        EXPECT_EQ(&ShellState(inner), inner.Shell().State.get());
    }
    EXPECT_EQ(CheckVerSettings(outer).PeriodCheckVersion, 3);
    EXPECT_FALSE(AgentSettings(outer).AgentShowTrayIcon);
    EXPECT_TRUE(UpdateFlow(outer).bAutoCheckUpdate);
    EXPECT_EQ(ProcAgentContext(outer).ExeFile, QStringLiteral("C:\\outer.exe"));
    EXPECT_EQ(SplashParams(outer).DelayMs, 10);
    EXPECT_EQ(procmain_UninstallExitCode(outer), 2);
    EXPECT_NE(CheckUpdate(outer), nullptr);
    ASSERT_TRUE(outer.Shell().Hooks.ShellStepHook);
    // Calling the hook proves that it still reaches the captured counter after the inner object
    // was destroyed.
    outer.Shell().Hooks.ShellStepHook("x");
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(outer.Pages().Has(TPageType::ptHome));
}

} // namespace
} // namespace cvn::test
