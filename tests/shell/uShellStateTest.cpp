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
    CheckVerSettings(services).PeriodCheckVersion = 3;
    AgentSettings(services).AgentShowTrayIcon = false;
    UpdateFlow(services).bAutoCheckUpdate = true;
    ProcAgentContext(services).ExeFile = QStringLiteral("C:\\outer.exe");
    SplashParams(services).DelayMs = 10;
    ShellState(services).iUninstallExitCode = 2;
    CheckUpdate(services) = std::make_unique<TCheckUpdate>();
    int steps = 0;
    services.Shell().Hooks.ShellStepHook = [&steps](const char*) { ++steps; };
    (void)SetPageFactory(services, [](TPageType) -> TPageFrame* { return nullptr; });
    {
        TCvnServices inner;
        const TServicesScope innerScope(inner);
        EXPECT_EQ(CheckVerSettings(services).PeriodCheckVersion, 7);
        EXPECT_TRUE(AgentSettings(services).AgentShowTrayIcon);
        EXPECT_FALSE(UpdateFlow(services).bAutoCheckUpdate);
        EXPECT_TRUE(ProcAgentContext(services).ExeFile.isEmpty());
        EXPECT_EQ(SplashParams(services).DelayMs, 2500);
        EXPECT_EQ(procmain_UninstallExitCode(services), 1);
        EXPECT_EQ(CheckUpdate(services), nullptr);
        EXPECT_FALSE(services.Shell().Hooks.ShellStepHook);
        EXPECT_FALSE(CurrentPageFactory(services));
        EXPECT_EQ(&ShellState(services), inner.Shell().State.get());
    }
    EXPECT_EQ(CheckVerSettings(services).PeriodCheckVersion, 3);
    EXPECT_FALSE(AgentSettings(services).AgentShowTrayIcon);
    EXPECT_TRUE(UpdateFlow(services).bAutoCheckUpdate);
    EXPECT_EQ(ProcAgentContext(services).ExeFile, QStringLiteral("C:\\outer.exe"));
    EXPECT_EQ(SplashParams(services).DelayMs, 10);
    EXPECT_EQ(procmain_UninstallExitCode(services), 2);
    EXPECT_NE(CheckUpdate(services), nullptr);
    ASSERT_TRUE(services.Shell().Hooks.ShellStepHook);
    services.Shell().Hooks.ShellStepHook("x");
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(CurrentPageFactory(services));
    (void)SetPageFactory(services, {});
}

} // namespace
} // namespace cvn::test
