/*
 * Tests the program's front end and start-up. TakeFrontEndOptions takes the front end's own
 * options (--screenshot, --help, --version) out of the argument list. The page table filled by
 * RegisterPages picks the start page from the command line and names unknown switches, and
 * CmdLineUsageText lists them. The shell tests open the test machine through the real start-up
 * steps with WINEPREFIX pointed at it, and check that the main window only binds to the services
 * those steps make and unbinds when it goes. The last tests cover the idle check for screenshots,
 * the data module's lists, the splash and the status line for a queued restore.
 */
#include "app/uProgram.h"

#include "app/uAppRoot.h"

#include "engine/uStartup.h"
#include "foundation/Win7TaskBarListComp.h"
#include "foundation/lang.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "platform/uHiveList.h"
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
#include <QSet>

namespace cvn::test {
namespace {

// Each case gives the arguments before and after, the screenshot file and whether the option was
// malformed; the first argument is the program's own and is never read as an option.
TEST(FrontEndOptionsTest, ScreenshotIsTakenOutOfTheArguments)
{
    struct TCase
    {
        QStringList In;
        QStringList Out;
        QString File;
        bool Bad;
    };
    // Both "--screenshot a.png" and "--screenshot=c.png" yield the file and leave args without the
    // option. A missing or empty value sets Bad, and the option is still removed.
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
        // TakeFrontEndOptions edits args in place, so the list compared afterwards is what the
        // rest of the program sees.
        const TFrontEndOptions o = TakeFrontEndOptions(args);
        EXPECT_EQ(args, c.Out) << c.In.join(' ').toStdString();
        EXPECT_EQ(o.ScreenshotFile, c.File) << c.In.join(' ').toStdString();
        EXPECT_EQ(o.Bad, c.Bad) << c.In.join(' ').toStdString();
    }
}

// "-h" counts like "--help". "/help" is left for the program's own command line, and in every case
// neither --help nor --version remains in args.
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
    TPageTable pages;
    RegisterPages(pages);
    // The usage must name each page switch and flag, the screenshot and version options and both
    // environment variables the program reads.
    const QString usage = CmdLineUsageText(QStringLiteral("corvenna"), pages);
    for (const char* sw :
         {"/regscan", "/autoscan", "/regsearch", "/restwizard", "/regrestore", "/regmanage", "/regdefrag",
          "/regsnapwizard", "/fullbackup", "/fullrestore", "/showsettings", "/fullscreen", "/translate", "/debug",
          "/uninstall", "--screenshot", "--version", "WINEPREFIX", "CVN_PROGRAM_DIR"})
        EXPECT_TRUE(usage.contains(QLatin1String(sw))) << sw;
    // Every switch the program reads is in the usage.
    const TCmdSwitches all = ReadCmdSwitches(QStringLiteral("corvenna /uninstall /autoscan /showsettings /fullscreen "
                                                            "/translate /debug"));
    // ReadCmdSwitches parses one whole command line; giving every flag at once checks that each is
    // recognised alongside the others.
    EXPECT_TRUE(all.bUninstall && all.bAutoScan && all.bShowSettings && all.bFullScreen && all.bTranslate &&
                all.bDebug);
    // The page switches are listed by their precedence, before the flags.
    EXPECT_LT(usage.indexOf(QLatin1String("/regsearch")), usage.indexOf(QLatin1String("/restwizard")));
    EXPECT_LT(usage.indexOf(QLatin1String("/fullrestore")), usage.indexOf(QLatin1String("/showsettings")));
}

// One command line and the page it should open with.
struct TStartCase
{
    const char* CommandLine;
    TPageType Page;
};

TEST(PageTableOfTheProgram, StartPageFollowsThePrecedence)
{
    using enum TPageType;
    TPageTable pages;
    RegisterPages(pages);
    // Switches match case-insensitively, with surrounding double or single quotes removed, and
    // only as whole words. With several switches the page of higher precedence wins whatever their
    // order on the line, so "/showsettings /regscan /regsearch" opens the /regscan page. /autoscan
    // opens the same page as /regscan, and /restwizard the same as /regrestore.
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
        EXPECT_EQ(pages.StartPage(QString::fromLatin1(c.CommandLine)), c.Page) << c.CommandLine;
}

// Every page type is described once, whole: a type left out of the table fails here (and its
// missing case in the composition root's switch fails the build).
TEST(PageTableOfTheProgram, EveryPageTypeHasItsWholeRow)
{
    TPageTable pages;
    RegisterPages(pages);
    QStringList tiles;
    QStringList places;
    QStringList words;
    // Every page type is walked by its number, so a type added to the enumeration without a row
    // shows up here.
    for (int i = 0; i < kPageTypeCount; ++i) {
        const auto page = TPageType(i);
        SCOPED_TRACE(pages.TraceName(page));
        const TPageRow& row = pages.Row(page);
        EXPECT_EQ(row.Page, page);
        EXPECT_TRUE(bool(row.Make));
        // Home needs only its maker: it has no task, no switch and no tile.
        if (page == TPageType::ptHome)
            continue;
        EXPECT_FALSE(row.TaskName.isEmpty());
        EXPECT_GT(row.TaskCaption, 0);
        EXPECT_TRUE(bool(row.LastRun));
        EXPECT_FALSE(row.Switches.empty());
        EXPECT_TRUE(bool(row.Summary));
        EXPECT_NE(row.Tile.Group, THomeGroup::hgNone);
        // A tile's place is written as "group.order". Comparing each list's size with the size of
        // its set finds duplicates among places, task names and switch words.
        places << QStringLiteral("%1.%2").arg(int(row.Tile.Group)).arg(row.Tile.Order);
        tiles << row.TaskName;
        for (const TPageSwitch& sw : row.Switches)
            words << QString::fromLatin1(sw.Word);
    }
    // Home is the one type without a task, so the task list holds one entry fewer than there are
    // types.
    EXPECT_EQ(int(pages.Tasks().size()), kPageTypeCount - 1);
    EXPECT_EQ(int(tiles.size()), int(QSet<QString>(tiles.begin(), tiles.end()).size())) << "one tile per page";
    EXPECT_EQ(int(words.size()), int(QSet<QString>(words.begin(), words.end()).size())) << "one page per switch";
    EXPECT_EQ(int(places.size()), int(QSet<QString>(places.begin(), places.end()).size())) << "one tile per place";
}

TEST(FrontEndOptionsTest, AnUnknownSwitchIsNamed)
{
    TPageTable pages;
    RegisterPages(pages);
    // Each case gives the arguments and the switch expected to be named, empty when no argument is
    // an unknown switch.
    const struct
    {
        QStringList Args;
        QString Unknown;
    } cases[] = {
        {{"corvenna"}, {}},
        {{"corvenna", "/regscan", "/ShowSettings", "\"/debug\""}, {}},
        {{"corvenna", "--bogus"}, "--bogus"},
        {{"corvenna", "/regscan", "/bogus"}, "/bogus"},
        {{"corvenna", "/regsearchx"}, "/regsearchx"},
        {{"corvenna", "/tmp/file.png"}, {}},          // a path, no switch
        {{"corvenna", "-platform", "offscreen"}, {}}, // the toolkit's own options
        {{"/bogus"}, {}},                             // the program's own word never counts
    };
    // A quoted known switch counts as known, a path that begins with a slash is no switch, and the
    // toolkit's own options are left alone; the first argument is never checked.
    for (const auto& c : cases)
        EXPECT_EQ(UnknownCmdSwitch(c.Args, pages), c.Unknown) << c.Args.join(u' ').toStdString();
}

// Runs the real start-up steps without tracing and opens the test machine. It then checks that the
// main window uses the services those steps made instead of making its own, and drops its ties to
// them when it is destroyed.
TEST_F(ShellTest, TheStartUpMakesTheShellServicesOnceAndTheWindowOnlyBindsToThem)
{
    TStartupOptions options;
    options.traceHandler = false;
    TStartup startup(options);
    AddShellStartupSteps(services, startup);
    // The steps run in this order; adding, dropping or moving a step changes this list.
    EXPECT_EQ(startup.StepNames(),
              (QStringList{"shell values", "settings storages", "program icon and help", "language",
                           "agent and update state", "task bar", "shared data module"}));
    QString status;
    QString readOnly;
    // WINEPREFIX points at the test machine only for the call. qgetenv gives a null array when the
    // variable was unset, and then it is unset again rather than left set to an empty value.
    const QByteArray oldPrefix = qgetenv("WINEPREFIX");
    qputenv("WINEPREFIX", QFile::encodeName(Machine().Path()));
    const bool opened = OpenShellMachine(startup, status, readOnly);
    if (oldPrefix.isNull())
        qunsetenv("WINEPREFIX");
    else
        qputenv("WINEPREFIX", oldPrefix);
    ASSERT_TRUE(opened) << status.toStdString();
    // The status says which prefix was opened, so it names WINEPREFIX.
    EXPECT_TRUE(status.contains(QStringLiteral("WINEPREFIX"))) << status.toStdString();
    ASSERT_TRUE(procagent_ServicesMade(services));
    ASSERT_NE(DM_cvn(services), nullptr);
    // The agent's settings and language must be the very objects the steps stored in the services.
    EXPECT_EQ(ProcAgentSettings(services), services.Settings().MainSettings.get());
    EXPECT_EQ(ProcAgentLang(services), services.Language().Lang.get());
    // Raw pointers are kept to compare identity: the window must neither replace nor free any of
    // these objects.
    const TNTSettingsStorageW* settings = services.Settings().MainSettings.get();
    const TNTSettingsStorageW* exclusions = services.Settings().ExclSettings.get();
    const TLang* lang = services.Language().Lang.get();
    const TTaskBarList* taskBar = services.Shell().TaskBarList.get();
    const TCheckUpdate* checker = CheckUpdate(services).get();

    // The window finds every service and binds itself; it makes none of its own and frees none.
    {
        auto main = std::make_unique<TCVN_main>(services);
        ASSERT_FALSE(services.Shell().bStartAborted);
        EXPECT_EQ(services.Settings().MainSettings.get(), settings);
        EXPECT_EQ(services.Settings().ExclSettings.get(), exclusions);
        EXPECT_EQ(services.Language().Lang.get(), lang);
        EXPECT_EQ(services.Shell().TaskBarList.get(), taskBar);
        EXPECT_EQ(CheckUpdate(services).get(), checker);
        // Binding hands the window's handle to the task bar list and to the agent context.
        EXPECT_EQ(services.Shell().TaskBarList->Handle(), WndHandle(main.get()));
        EXPECT_EQ(ProcAgentContext(services).hMainWnd, WndHandle(main.get()));
        main->close();
    }
    EXPECT_EQ(services.Settings().MainSettings.get(), settings);
    EXPECT_EQ(services.Language().Lang.get(), lang);
    // Once the window is destroyed its handle is cleared from both, and the checker's callbacks
    // are emptied so no event reaches a freed window.
    EXPECT_EQ(services.Shell().TaskBarList->Handle(), TWindowHandle(0)) << "unbound from the window that went";
    EXPECT_EQ(ProcAgentContext(services).hMainWnd, TWindowHandle(0));
    ASSERT_NE(CheckUpdate(services), nullptr);
    EXPECT_FALSE(CheckUpdate(services)->OnReceived) << "no event of the checker reaches the window that went";
    EXPECT_FALSE(CheckUpdate(services)->OnEndCheck);

    // Opening again closes first: every service is made anew, once.
    qputenv("WINEPREFIX", QFile::encodeName(Machine().Path()));
    // A second opening closes the first one, makes every service again and gives the agent the new
    // settings storage.
    const bool reopened = OpenShellMachine(startup, status, readOnly);
    if (oldPrefix.isNull())
        qunsetenv("WINEPREFIX");
    else
        qputenv("WINEPREFIX", oldPrefix);
    ASSERT_TRUE(reopened) << status.toStdString();
    EXPECT_TRUE(procagent_ServicesMade(services));
    EXPECT_EQ(ProcAgentSettings(services), services.Settings().MainSettings.get());
    EXPECT_NE(DM_cvn(services), nullptr);

    // Close frees every service the steps made, leaving each pointer null.
    startup.Close();
    EXPECT_EQ(services.Settings().MainSettings, nullptr);
    EXPECT_EQ(services.Settings().ExclSettings, nullptr);
    EXPECT_EQ(services.Language().Lang, nullptr);
    EXPECT_EQ(services.Shell().TaskBarList, nullptr);
    EXPECT_EQ(CheckUpdate(services), nullptr);
    EXPECT_EQ(DM_cvn(services), nullptr);
    EXPECT_EQ(ProcAgentSettings(services), nullptr);
}

// ShellIdleForPicture tells when a screenshot may be taken: only once the window is shown and
// idle, with no pass running and no progress on the task bar.
TEST_F(ShellTest, ThePictureWaitsForRunningPassesAndPageChanges)
{
    auto main = MakeMainWindow(services);
    EXPECT_FALSE(ShellIdleForPicture(services, main.get())) << "not shown yet";
    main->show();
    // IdleDone becomes true after the window's first idle moment once shown.
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    EXPECT_TRUE(ShellIdleForPicture(services, main.get()));
    {
        // A TShellPass marks a running pass for its lifetime, which ends with this block.
        TShellPass pass(services);
        EXPECT_FALSE(ShellIdleForPicture(services, main.get()));
    }
    EXPECT_TRUE(ShellIdleForPicture(services, main.get()));
    // The progress state is checked only when setting it succeeds (returns 0), since the task bar
    // may not be available; it is set back to 0 afterwards.
    if (procmain_SetTaskBarProgressState(services, 2) == 0) {
        EXPECT_FALSE(ShellIdleForPicture(services, main.get())) << "a pass shows its progress";
        procmain_SetTaskBarProgressState(services, 0);
    }
    EXPECT_TRUE(ShellIdleForPicture(services, main.get()));
}

TEST_F(ShellTest, TheDataModuleKeepsEveryImageIndex)
{
    // Constructing the data module registers it with the services, so DM_cvn finds it. The counts
    // are the images in the two lists and the actions in the pick submenu.
    TDM_cvn dm(services, nullptr);
    EXPECT_EQ(DM_cvn(services), &dm);
    EXPECT_EQ(dm.ImageListPMenu.size(), 13);
    EXPECT_EQ(dm.ImageListCorrections.size(), 9);
    EXPECT_FALSE(dm.miPrintallfoundentries->isVisible());
    EXPECT_FALSE(dm.miSetcorrectionToSuggested->isVisible());
    // The caption is kept as a format holding "%s", to be filled in when shown.
    EXPECT_EQ(dm.miSetcorrectionToLeave->text(), QStringLiteral("&%s"));
    EXPECT_EQ(dm.PMenuFixRegistry->findChild<QMenu*>(QStringLiteral("miPick"))->actions().size(), 7);
}

TEST_F(ShellTest, SplashClosesAtTheFirstIdleMomentWithoutDelay)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    const QString file = Machine().HostPath(QStringLiteral("splash.png"));
    ASSERT_TRUE(img.save(file));
    // A solid 40 x 30 picture saved on the host serves as the splash file.
    SplashParams(services).Picture = file;
    SplashParams(services).DelayMs = 0;
    ShowSplash(services);
    EXPECT_TRUE(SplashShown(services));
    // With DelayMs 0 the splash closes at the first idle moment, so one pump of the event loop
    // closes it.
    Pump();
    EXPECT_FALSE(SplashShown(services));

    // With a 60 second delay counted from that moment, one pump leaves it open until CloseSplash.
    SplashParams(services).DelayMs = 60000;
    ShowSplash(services);
    Pump();
    EXPECT_TRUE(SplashShown(services)) << "the delay counts from the first idle moment";
    CloseSplash(services);
    EXPECT_FALSE(SplashShown(services));

    // Without a picture file the program shows its own picture.
    SplashParams(services).Picture = Machine().HostPath(QStringLiteral("missing.png"));
    // A missing file makes the splash show the program's own picture, in a label of 440 x 220.
    ShowSplash(services);
    ASSERT_TRUE(SplashShown(services));
    auto* label = qobject_cast<QLabel*>(SplashWindow(services));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->pixmap().isNull());
    EXPECT_EQ(label->size(), QSize(440, 220));
    CloseSplash(services);
    Pump();
}

// Opened read-only (a Wine server holds the machine), the program cannot carry out a restore queued
// earlier: the line under the pages says that it waits for the next opening, and by its title.
TEST_F(ShellTest, TheMachineLineSaysThatARestoreWaitsForTheNextOpening)
{
    TStartupOptions options;
    options.traceHandler = false;
    TStartup startup(options);
    AddShellStartupSteps(services, startup);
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
    // The text passed in stands for why the machine was opened read-only. With nothing queued, the
    // line holds no restore note.
    const QString server = QStringLiteral("a Wine server runs for this machine");
    EXPECT_FALSE(MachineStatusLine(services, server, {}).contains(FormatWinW(LangI(services, 566), {QString()})));

    const QString backup = Machine().HostPath(QStringLiteral("drive_c/backup-user.reg"));
    ASSERT_TRUE(QFile::copy(Machine().HostPath(QStringLiteral("user.reg")), backup));
    // Queues a restore titled "the backup of Monday" that puts the copied user.reg back; the line
    // then shows the server text and the note with that title.
    const TQueueResult queued = QueueRestore(Machine().Path(), {QStringLiteral("the backup of Monday"),
                                                                {{QStringLiteral("user.reg"), QString(), backup, {}}}});
    ASSERT_TRUE(queued.Ok) << queued.Errors.join(u'\n').toStdString();
    const QString line = MachineStatusLine(services, server, {});
    EXPECT_TRUE(line.contains(server)) << line.toStdString();
    EXPECT_TRUE(line.contains(FormatWinW(LangI(services, 566), {QStringLiteral("the backup of Monday")})))
        << line.toStdString();
    // A title is a file's text: a long one takes no more than a line's worth.
    const QString systemBackup = Machine().HostPath(QStringLiteral("drive_c/backup-system.reg"));
    ASSERT_TRUE(QFile::copy(Machine().HostPath(QStringLiteral("system.reg")), systemBackup));
    // A second restore has a title of 5000 characters. The line joins the titles with ", " and
    // shortens the long one.
    ASSERT_TRUE(QueueRestore(Machine().Path(),
                             {QString(5000, u'x'), {{QStringLiteral("system.reg"), QString(), systemBackup, {}}}})
                    .Ok);
    const QString longer = MachineStatusLine(services, server, {});
    EXPECT_TRUE(longer.contains(QStringLiteral("the backup of Monday, xxx"))) << longer.toStdString();
    // The second title adds fewer than 400 characters, not 5000.
    EXPECT_LT(longer.size(), line.size() + 400);
    startup.Close();
}

} // namespace
} // namespace cvn::test
