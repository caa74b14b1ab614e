/*
 * Checks four front-end pieces in turn. The first is taking the screenshot option out of the
 * argument list, and the second is the test of whether the main window is idle enough for a
 * picture. The last two are the data module's image lists and menus, and the splash screen's
 * timing.
 */
#include "shell/uProgram.h"

#include "pagekit/uDM_cvn.h"
#include "pagekit/uProcMain.h"
#include "shell/uShellTestKit.h"
#include "shell/uSplash.h"

#include <QAction>
#include <QMenu>

namespace cvn::test {
namespace {

TEST(FrontEndOptionsTest, ScreenshotIsTakenOutOfTheArguments)
{
    // In is the argument list given, Out what should remain after extraction, File the expected
    // screenshot name, and Bad whether the option was malformed.
    struct TCase
    {
        QStringList In;
        QStringList Out;
        QString File;
        bool Bad;
    };
    // Both "--screenshot" with no following name and "--screenshot=" with nothing after it are
    // removed yet flagged Bad. In the last case the option is in first position, the program's own
    // slot, so it is left in place and not read.
    const TCase cases[] = {
        {{"corvenna"}, {"corvenna"}, {}, false},
        {{"corvenna", "--screenshot", "a.png"}, {"corvenna"}, "a.png", false},
        {{"corvenna", "/regscan", "--screenshot", "b.png", "/debug"},
         {"corvenna", "/regscan", "/debug"},
         "b.png",
         false},
        {{"corvenna", "--screenshot=c.png"}, {"corvenna"}, "c.png", false},
        {{"corvenna", "--screenshot"}, {"corvenna"}, {}, true},
        {{"corvenna", "--screenshot="}, {"corvenna"}, {}, true},
        {{"--screenshot", "x.png"}, {"--screenshot", "x.png"}, {}, false}, // the program's own word stays
    };
    for (const TCase& c : cases) {
        QStringList args = c.In;
        const TFrontEndOptions o = TakeFrontEndOptions(args);
        EXPECT_EQ(args, c.Out) << c.In.join(' ').toStdString();
        EXPECT_EQ(o.ScreenshotFile, c.File) << c.In.join(' ').toStdString();
        EXPECT_EQ(o.Bad, c.Bad) << c.In.join(' ').toStdString();
    }
}

// The picture is ready only once the window is shown and its idle work is done, and while no pass
// or progress is running.
TEST_F(ShellTest, ThePictureWaitsForRunningPassesAndPageChanges)
{
    auto main = std::make_unique<TCVN_main>();
    EXPECT_FALSE(ShellIdleForPicture(main.get())) << "not shown yet";
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    EXPECT_TRUE(ShellIdleForPicture(main.get()));
    {
        // While a TShellPass object lives in this scope the window counts as busy. Leaving the
        // scope makes it ready again.
        TShellPass pass;
        EXPECT_FALSE(ShellIdleForPicture(main.get()));
    }
    EXPECT_TRUE(ShellIdleForPicture(main.get()));
    // The progress check runs only when setting taskbar progress state 2 returns 0. State 0 is
    // then restored so the final check sees the window idle.
    if (procmain_SetTaskBarProgressState(2) == 0) {
        EXPECT_FALSE(ShellIdleForPicture(main.get())) << "a pass shows its progress";
        procmain_SetTaskBarProgressState(0);
    }
    EXPECT_TRUE(ShellIdleForPicture(main.get()));
}

TEST_F(ShellTest, TheDataModuleKeepsEveryImageIndex)
{
    TDM_cvn dm;
    EXPECT_EQ(DM_cvn, &dm);
    // The expected counts pin the sizes of the image lists and of the miPick submenu, so a lost
    // image or action fails here.
    EXPECT_EQ(dm.ImageListPMenu.size(), 13);
    EXPECT_EQ(dm.ImageListCorrections.size(), 9);
    EXPECT_FALSE(dm.miPrintallfoundentries->isVisible());
    EXPECT_FALSE(dm.miSetcorrectionToSuggested->isVisible());
    EXPECT_EQ(dm.miSetcorrectionToLeave->text(), QStringLiteral("&%s"));
    EXPECT_EQ(dm.PMenuFixRegistry->findChild<QMenu*>(QStringLiteral("miPick"))->actions().size(), 7);
}

// The splash delay is counted from the first idle moment, so a zero delay closes the splash during
// the first Pump.
TEST_F(ShellTest, SplashClosesAtTheFirstIdleMomentWithoutDelay)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    const QString file = Machine().HostPath(QStringLiteral("splash.png"));
    ASSERT_TRUE(img.save(file));
    SplashParams.Picture = file;
    SplashParams.DelayMs = 0;
    ShowSplash();
    EXPECT_TRUE(SplashShown());
    Pump();
    EXPECT_FALSE(SplashShown());

    // With a 60-second delay the splash survives the Pump and is closed only by CloseSplash.
    SplashParams.DelayMs = 60000;
    ShowSplash();
    Pump();
    EXPECT_TRUE(SplashShown()) << "the delay counts from the first idle moment";
    CloseSplash();
    EXPECT_FALSE(SplashShown());

    // A picture path that does not exist means ShowSplash shows nothing.
    SplashParams.Picture = Machine().HostPath(QStringLiteral("missing.png"));
    ShowSplash();
    EXPECT_FALSE(SplashShown()) << "no picture, no splash";
}

} // namespace
} // namespace cvn::test
