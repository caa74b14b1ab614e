// The shell state travels with the services object: a test that installs an object of its own
// sees none of the state of the one before, and that one's state is back when it ends.

#include "shell/uShellState.h"

#include "shell/chkupd.h"
#include "shell/uProcMainMigrate.h"
#include "shell/ucvn_main.h"

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

TEST(ShellStateTest, EachServicesObjectHasAStateOfItsOwn)
{
    TCvnServices outer;
    const TServicesScope outerScope(outer);
    CheckVerSettings().PeriodCheckVersion = 3;
    AgentSettings().AgentShowTrayIcon = false;
    UpdateFlow().bAutoCheckUpdate = true;
    ProcAgentContext().ExeFile = QStringLiteral("C:\\outer.exe");
    SplashParams().DelayMs = 10;
    ShellState().iUninstallExitCode = 2;
    CheckUpdate() = std::make_unique<TCheckUpdate>();
    int steps = 0;
    Svc().Shell().Hooks.ShellStepHook = [&steps](const char*) { ++steps; };
    (void)SetPageFactory([](TPageType) -> TPageFrame* { return nullptr; });
    {
        TCvnServices inner;
        const TServicesScope innerScope(inner);
        EXPECT_EQ(CheckVerSettings().PeriodCheckVersion, 7);
        EXPECT_TRUE(AgentSettings().AgentShowTrayIcon);
        EXPECT_FALSE(UpdateFlow().bAutoCheckUpdate);
        EXPECT_TRUE(ProcAgentContext().ExeFile.isEmpty());
        EXPECT_EQ(SplashParams().DelayMs, 2500);
        EXPECT_EQ(procmain_UninstallExitCode(), 1);
        EXPECT_EQ(CheckUpdate(), nullptr);
        EXPECT_FALSE(Svc().Shell().Hooks.ShellStepHook);
        EXPECT_FALSE(CurrentPageFactory());
        EXPECT_EQ(&ShellState(), inner.Shell().State.get());
    }
    EXPECT_EQ(CheckVerSettings().PeriodCheckVersion, 3);
    EXPECT_FALSE(AgentSettings().AgentShowTrayIcon);
    EXPECT_TRUE(UpdateFlow().bAutoCheckUpdate);
    EXPECT_EQ(ProcAgentContext().ExeFile, QStringLiteral("C:\\outer.exe"));
    EXPECT_EQ(SplashParams().DelayMs, 10);
    EXPECT_EQ(procmain_UninstallExitCode(), 2);
    EXPECT_NE(CheckUpdate(), nullptr);
    ASSERT_TRUE(Svc().Shell().Hooks.ShellStepHook);
    Svc().Shell().Hooks.ShellStepHook("x");
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(CurrentPageFactory());
    (void)SetPageFactory({});
}

} // namespace
} // namespace cvn::test
