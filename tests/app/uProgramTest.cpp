#include "app/uProgram.h"

#include "engine/uStartup.h"
#include "foundation/Win7TaskBarListComp.h"
#include "foundation/lang.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "shell/chkupd.h"

#include "pagekit/uCmdSwitches.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uProcMain.h"
#include "shell/uShellTestKit.h"
#include "shell/uSplash.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>

namespace cvn::test {
namespace {

TEST(FrontEndOptionsTest, ScreenshotIsTakenOutOfTheArguments)
{
    struct TCase
    {
        QStringList In;
        QStringList Out;
        QString File;
        bool Bad;
    };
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

TEST(FrontEndOptionsTest, HelpAndVersionAreTakenOutOfTheArguments)
{
    struct TCase
    {
        QStringList In;
        bool Help;
        bool Version;
    };
    const TCase cases[] = {
        {{"corvenna", "--help"}, true, false},
        {{"corvenna", "-h", "/regscan"}, true, false},
        {{"corvenna", "--version"}, false, true},
        {{"corvenna", "/help"}, false, false}, // a word of the program's own command line
    };
    for (const TCase& c : cases) {
        QStringList args = c.In;
        const TFrontEndOptions o = TakeFrontEndOptions(args);
        EXPECT_EQ(o.Help, c.Help) << c.In.join(' ').toStdString();
        EXPECT_EQ(o.Version, c.Version) << c.In.join(' ').toStdString();
        EXPECT_FALSE(args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("--version")));
    }
    EXPECT_EQ(ProgramVersionLine(), QStringLiteral("Corvenna 11.3.0 build 0"));
}

TEST(FrontEndOptionsTest, TheUsageNamesEverySwitchTheScreenshotAndTheMachine)
{
    const QString usage = CmdLineUsageText(QStringLiteral("corvenna"));
    for (const char* sw :
         {"/regscan", "/autoscan", "/regsearch", "/restwizard", "/regrestore", "/regmanage", "/regdefrag",
          "/regsnapwizard", "/fullbackup", "/fullrestore", "/showsettings", "/fullscreen", "/translate", "/debug",
          "/uninstall", "--screenshot", "--version", "WINEPREFIX"})
        EXPECT_TRUE(usage.contains(QLatin1String(sw))) << sw;
    // Every switch the program reads is in the usage.
    const TCmdSwitches all = ReadCmdSwitches(QStringLiteral("corvenna /uninstall /autoscan /showsettings /fullscreen "
                                                            "/translate /debug"));
    EXPECT_TRUE(all.bUninstall && all.bAutoScan && all.bShowSettings && all.bFullScreen && all.bTranslate &&
                all.bDebug);
}

TEST_F(ShellTest, TheStartUpMakesTheShellServicesOnceAndTheWindowOnlyBindsToThem)
{
    TStartupOptions options;
    options.traceHandler = false;
    TStartup startup(options);
    AddShellStartupSteps(startup);
    EXPECT_EQ(startup.StepNames(),
              (QStringList{"shell values", "settings storages", "program icon and help", "language",
                           "agent and update state", "task bar", "shared data module"}));
    QString status;
    QString readOnly;
    const QByteArray oldPrefix = qgetenv("WINEPREFIX");
    qputenv("WINEPREFIX", QFile::encodeName(Machine().Path()));
    const bool opened = OpenShellMachine(startup, status, readOnly);
    if (oldPrefix.isNull())
        qunsetenv("WINEPREFIX");
    else
        qputenv("WINEPREFIX", oldPrefix);
    ASSERT_TRUE(opened) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("WINEPREFIX"))) << status.toStdString();
    ASSERT_TRUE(procagent_ServicesMade());
    ASSERT_NE(DM_cvn(), nullptr);
    EXPECT_EQ(ProcAgentContext().MainSettings, Svc().MainSettings.get());
    EXPECT_EQ(ProcAgentContext().Lang, Svc().Lang.get());
    const TNTSettingsStorageW* settings = Svc().MainSettings.get();
    const TNTSettingsStorageW* exclusions = Svc().ExclSettings.get();
    const TLang* lang = Svc().Lang.get();
    const TTaskBarList* taskBar = Svc().TaskBarList.get();
    const TCheckUpdate* checker = CheckUpdate().get();

    // The window finds every service and binds itself; it makes none of its own and frees none.
    {
        auto main = std::make_unique<TCVN_main>();
        ASSERT_FALSE(Svc().bStartAborted);
        EXPECT_EQ(Svc().MainSettings.get(), settings);
        EXPECT_EQ(Svc().ExclSettings.get(), exclusions);
        EXPECT_EQ(Svc().Lang.get(), lang);
        EXPECT_EQ(Svc().TaskBarList.get(), taskBar);
        EXPECT_EQ(CheckUpdate().get(), checker);
        EXPECT_EQ(Svc().TaskBarList->Handle(), WndHandle(main.get()));
        EXPECT_EQ(ProcAgentContext().hMainWnd, WndHandle(main.get()));
        main->close();
    }
    EXPECT_EQ(Svc().MainSettings.get(), settings);
    EXPECT_EQ(Svc().Lang.get(), lang);
    EXPECT_EQ(Svc().TaskBarList->Handle(), TWindowHandle(0)) << "unbound from the window that went";
    EXPECT_EQ(ProcAgentContext().hMainWnd, TWindowHandle(0));
    ASSERT_NE(CheckUpdate(), nullptr);
    EXPECT_FALSE(CheckUpdate()->OnReceived) << "no event of the checker reaches the window that went";
    EXPECT_FALSE(CheckUpdate()->OnEndCheck);

    // Opening again closes first: every service is made anew, once.
    qputenv("WINEPREFIX", QFile::encodeName(Machine().Path()));
    const bool reopened = OpenShellMachine(startup, status, readOnly);
    if (oldPrefix.isNull())
        qunsetenv("WINEPREFIX");
    else
        qputenv("WINEPREFIX", oldPrefix);
    ASSERT_TRUE(reopened) << status.toStdString();
    EXPECT_TRUE(procagent_ServicesMade());
    EXPECT_EQ(ProcAgentContext().MainSettings, Svc().MainSettings.get());
    EXPECT_NE(DM_cvn(), nullptr);

    startup.Close();
    EXPECT_EQ(Svc().MainSettings, nullptr);
    EXPECT_EQ(Svc().ExclSettings, nullptr);
    EXPECT_EQ(Svc().Lang, nullptr);
    EXPECT_EQ(Svc().TaskBarList, nullptr);
    EXPECT_EQ(CheckUpdate(), nullptr);
    EXPECT_EQ(DM_cvn(), nullptr);
    EXPECT_EQ(ProcAgentContext().MainSettings, nullptr);
}

TEST_F(ShellTest, ThePictureWaitsForRunningPassesAndPageChanges)
{
    auto main = std::make_unique<TCVN_main>();
    EXPECT_FALSE(ShellIdleForPicture(main.get())) << "not shown yet";
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    EXPECT_TRUE(ShellIdleForPicture(main.get()));
    {
        TShellPass pass;
        EXPECT_FALSE(ShellIdleForPicture(main.get()));
    }
    EXPECT_TRUE(ShellIdleForPicture(main.get()));
    if (procmain_SetTaskBarProgressState(2) == 0) {
        EXPECT_FALSE(ShellIdleForPicture(main.get())) << "a pass shows its progress";
        procmain_SetTaskBarProgressState(0);
    }
    EXPECT_TRUE(ShellIdleForPicture(main.get()));
}

TEST_F(ShellTest, TheDataModuleKeepsEveryImageIndex)
{
    TDM_cvn dm;
    EXPECT_EQ(DM_cvn(), &dm);
    EXPECT_EQ(dm.ImageListPMenu.size(), 13);
    EXPECT_EQ(dm.ImageListCorrections.size(), 9);
    EXPECT_FALSE(dm.miPrintallfoundentries->isVisible());
    EXPECT_FALSE(dm.miSetcorrectionToSuggested->isVisible());
    EXPECT_EQ(dm.miSetcorrectionToLeave->text(), QStringLiteral("&%s"));
    EXPECT_EQ(dm.PMenuFixRegistry->findChild<QMenu*>(QStringLiteral("miPick"))->actions().size(), 7);
}

TEST_F(ShellTest, SplashClosesAtTheFirstIdleMomentWithoutDelay)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    const QString file = Machine().HostPath(QStringLiteral("splash.png"));
    ASSERT_TRUE(img.save(file));
    SplashParams().Picture = file;
    SplashParams().DelayMs = 0;
    ShowSplash();
    EXPECT_TRUE(SplashShown());
    Pump();
    EXPECT_FALSE(SplashShown());

    SplashParams().DelayMs = 60000;
    ShowSplash();
    Pump();
    EXPECT_TRUE(SplashShown()) << "the delay counts from the first idle moment";
    CloseSplash();
    EXPECT_FALSE(SplashShown());

    // Without a picture file the program shows its own picture.
    SplashParams().Picture = Machine().HostPath(QStringLiteral("missing.png"));
    ShowSplash();
    ASSERT_TRUE(SplashShown());
    auto* label = qobject_cast<QLabel*>(SplashWindow());
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->pixmap().isNull());
    EXPECT_EQ(label->size(), QSize(440, 220));
    CloseSplash();
    Pump();
}

} // namespace
} // namespace cvn::test
