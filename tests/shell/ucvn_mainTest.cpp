/*
 * Drives the main window through its whole life against a services object and checks what it
 * records and answers. Start-up and shut-down report named steps through a shell step hook, pages
 * log their create, show, destroy and other events to a page log, and message boxes are answered
 * from a queue that also keeps every request. Most tests build the window with MakeMainWindow,
 * show it, and wait for its first idle pass before acting. Static page hooks and the flags on the
 * shared services are set before the window exists whenever construction must see them, and
 * several tests clear such flags again at the end.
 */
#include "shell/ucvn_main.h"

#include "controls/EZXPBtn.h"
#include "controls/uThemeDll.h"
#include "foundation/Fileman.h"
#include "foundation/Win7TaskBarListComp.h"
#include "foundation/lang.h"
#include "foundation/uDpi.h"
#include "foundation/uFolders.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "pagekit/uProcMain.h"
#include "platform/uProcess.h"
#include "shell/uShellTestKit.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include <stdexcept>

namespace cvn::test {
namespace {

using enum TPageType;

// Records the step names of a shut-down. With closeFirst the window's close handling runs before
// destruction, so its steps come first in the list. The returned list is a copy of the local one.
QStringList RecordSteps(TCvnServices& services, std::unique_ptr<TCVN_main>& main, bool closeFirst)
{
    QStringList steps;
    // The hook keeps a reference to the local list, so it is cleared again below before that list
    // goes out of scope.
    services.Shell().Hooks.ShellStepHook = [&steps](const char* s) { steps << QString::fromLatin1(s); };
    if (closeFirst)
        main->close();
    // Destroying the window runs the destruction steps while the hook is still recording.
    main.reset();
    services.Shell().Hooks.ShellStepHook = nullptr;
    return steps;
}

TEST_F(ShellTest, StartUpAndShutDownRunInTheirFixedOrder)
{
    QStringList steps;
    services.Shell().Hooks.ShellStepHook = [&steps](const char* s) { steps << QString::fromLatin1(s); };
    auto main = MakeMainWindow(services);
    // The hook is cleared before the checks, so the shut-down steps recorded later cannot be added
    // to this start-up list.
    services.Shell().Hooks.ShellStepHook = nullptr;
    EXPECT_EQ(steps, (QStringList{"InitExcptCatcher", "procagent_Init", "InstanceMutex", "GlobalMutex", "TempTest",
                                  "TaskBarList", "ExclSettings", "CopyOldSettings", "LoadIcons", "UninstallMark",
                                  "LoadIni", "SetLangCaptions", "SaveDefLang", "CheckCrash"}));
    // An aborted start leaves no usable window, so the test stops here rather than showing one.
    ASSERT_FALSE(services.Shell().bStartAborted);
    main->show();
    // The home page is only created and shown once the window's first idle pass has run.
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    EXPECT_EQ(PageLog(), (QStringList{"Home:Create", "Home:Show"}));

    // With closeFirst true the closing steps (settings, agent, shortcut, page) come before the
    // destruction steps.
    const QStringList down = RecordSteps(services, main, true);
    // Settings, agent, shortcut and the page first (closing), then the global objects (destruction).
    EXPECT_EQ(down, (QStringList{"SaveIni", "ReloadAgent", "RefreshBackupFolderShortcut", "DestroyPage", "FreeIcons",
                                 "SaveSettings", "FreeTaskBarList", "FreeExclSettings", "procagent_Destroy",
                                 "ReleaseGlobalMutex", "CloseCheckCrash", "FreeExcptCatcher"}));
    EXPECT_TRUE(PageLog().contains("Home:Destroy"));
    // Destruction frees the settings storage and the language object held by the fixture's
    // services.
    EXPECT_EQ(services.Settings().MainSettings, nullptr);
    EXPECT_EQ(services.Language().Lang, nullptr);
}

TEST_F(ShellTest, TheWindowWorksOnTheServicesObjectItWasHandedAndMakesNoneOfItsOwn)
{
    // A services object other than the test's own, its services made by the start-up's step
    // functions.
    TCvnServices handed;
    // Pages, shell globals and the procedure agent are set up on the handed object in the order
    // the start-up uses, so the window finds its services already made.
    RegisterPages(handed.Pages());
    InitShellGlobals(handed);
    procagent_Init(handed, nullptr);
    TCvnServices& outer = services;
    ASSERT_NE(&outer, &handed);
    const TNTSettingsStorageW* settings = handed.Settings().MainSettings.get();
    const TNTSettingsStorageW* exclusions = handed.Settings().ExclSettings.get();
    const TLang* lang = handed.Language().Lang.get();
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(exclusions, nullptr);
    ASSERT_NE(lang, nullptr);
    {
        // The window is scoped so that its destructor runs before the checks after the block.
        TCVN_main main(handed);
        ASSERT_FALSE(handed.Shell().bStartAborted);
        EXPECT_EQ(&main.Services(), &handed);
        EXPECT_EQ(MainForm(handed), &main) << "the handed object's main window while the window lives";
        // The fixture's own services object must stay untouched: no main window and no window
        // handle are registered on it.
        EXPECT_EQ(MainForm(outer), nullptr);
        EXPECT_EQ(handed.Shell().hMainWnd, &main);
        // The task bar list is bound to this window's handle while the window lives; after
        // destruction the handle goes back to zero.
        EXPECT_EQ(handed.Shell().TaskBarList->Handle(), WndHandle(&main));
        EXPECT_EQ(outer.Shell().hMainWnd, nullptr);
        // The settings storages and the language object are the ones made before the window, and
        // there is no other: the procedures read those, the foundation holds none of its own and
        // the test's own object has none.
        EXPECT_EQ(handed.Settings().MainSettings.get(), settings);
        EXPECT_EQ(handed.Settings().ExclSettings.get(), exclusions);
        EXPECT_EQ(handed.Language().Lang.get(), lang);
        EXPECT_EQ(ProcAgentSettings(handed), settings);
        EXPECT_EQ(ProcAgentLang(handed), lang);
        // With no process-wide settings storage, the global accessor throws instead of handing one
        // out.
        EXPECT_THROW(NTSettingsStorageW(), ESettingsException);
        EXPECT_EQ(outer.Settings().MainSettings, nullptr);
        EXPECT_EQ(outer.Settings().ExclSettings, nullptr);
        EXPECT_EQ(outer.Language().Lang, nullptr);
        // Text 1 read through the handed services must equal the same text read directly from the
        // language object made before the window.
        EXPECT_EQ(LangI(handed, 1), lang->GetTextIW(1)) << "the texts come from the handed object";
        main.close();
    }
    EXPECT_EQ(MainForm(handed), nullptr);
    EXPECT_EQ(handed.Shell().hMainWnd, nullptr);
    // The window frees nothing: the services stay for the step functions that made them.
    EXPECT_EQ(handed.Settings().MainSettings.get(), settings);
    EXPECT_EQ(handed.Language().Lang.get(), lang);
    EXPECT_NE(handed.Shell().TaskBarList, nullptr);
    // The task bar list object survives the window, but its handle is reset to zero.
    EXPECT_EQ(handed.Shell().TaskBarList->Handle(), TWindowHandle(0));
    // Only the step function that made the services frees them, which is why the three pointers
    // are null only after this call.
    procagent_Destroy(handed);
    EXPECT_EQ(handed.Settings().MainSettings, nullptr);
    EXPECT_EQ(handed.Language().Lang, nullptr);
    EXPECT_EQ(handed.Shell().TaskBarList, nullptr);
}

TEST_F(ShellTest, PageMessagesChangeThePageAndKeepOnlyOne)
{
    auto main = MakeMainWindow(services);
    // A known size gives the shown page a non-empty parent rectangle to fill.
    main->resize(400, 300);
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    // The log is cleared so that only the page change below is checked.
    PageLog().clear();

    // The home page stores the chosen page in itself and posts WM_USER+301 without parameters.
    main->PageObject(ptHome)->setProperty("SelectedPage", int(ptRegDefrag));
    // The message carries no page number, so the window reads the SelectedPage property set on the
    // home page just before.
    PostPageMessage(services, WM_CVN_SHOWPAGE);
    // The log is still empty right after posting, which proves the change runs later from the
    // event queue and not inside the call.
    EXPECT_TRUE(PageLog().isEmpty()) << "posted, not sent";
    ASSERT_TRUE(WaitUntil([&] { return main->CurrentPage() == ptRegDefrag && !main->PageChangeRunning(); }));
    EXPECT_EQ(PageLog(), (QStringList{"Home:Destroy", "RegDefrag:Create", "RegDefrag:Show"}));
    EXPECT_EQ(main->PageObject(ptHome), nullptr);
    // Only one page frame may exist after a change; the old page is destroyed, not just hidden.
    EXPECT_EQ(main->findChildren<TPageFrame*>().size(), 1);
    // After the slide-in the page covers the whole client area of its parent.
    EXPECT_EQ(main->PageObject(ptRegDefrag)->geometry(), main->PageObject(ptRegDefrag)->parentWidget()->rect());

    // A page closes itself: the home page follows.
    PageLog().clear();
    // CloseFrame is the page's own request to close; the window answers by showing the home page.
    main->PageObject(ptRegDefrag)->CloseFrame();
    ASSERT_TRUE(WaitUntil([&] { return main->CurrentPage() == ptHome && main->PageObject(ptHome); }));
    EXPECT_EQ(PageLog(), (QStringList{"RegDefrag:Destroy", "Home:Create", "Home:Show"}));
    EXPECT_EQ(main->findChildren<TPageFrame*>().size(), 1);

    // Full backup and full restore share one slot: showing one destroys the other.
    main->ShowChildForm(ptRegFullBackup);
    PageLog().clear();
    main->ShowChildForm(ptRegFullRestore);
    EXPECT_EQ(PageLog(), (QStringList{"RegFullBackup:Destroy", "RegFullRestore:Create", "RegFullRestore:Show"}));

    // Out of range: nothing is done and the answer is true.
    EXPECT_TRUE(main->DoPageAction(TPageType(42), TFrameAction::faCloseQuery));
}

TEST_F(ShellTest, AfterBackupMessageReachesOnlyAnExistingScanPage)
{
    auto main = MakeMainWindow(services);
    main->show();
    main->ShowChildForm(ptRegFix);
    PageLog().clear();
    // The last argument picks the page the message is meant for.
    PostPageMessage(services, WM_CVN_AFTERBACKUP, 0, 2); // no search page: nothing
    PostPageMessage(services, WM_CVN_AFTERBACKUP, 0, 7); // unknown: nothing
    // Value 1 is the one that reaches the existing RegFix page, as the log below shows.
    PostPageMessage(services, WM_CVN_AFTERBACKUP, 0, 1);
    // Pumping delivers all three posted messages, and only one of them leaves a log entry.
    Pump();
    EXPECT_EQ(PageLog(), QStringList{"RegFix:AfterBackup"});
}

TEST_F(ShellTest, TheMainWindowCallsTheShownHookOnceAfterItsFirstShow)
{
    int calls = 0;
    bool visibleAtCall = false;
    auto main = MakeMainWindow(services);
    // The hook is installed after construction but before the first show, so a call made during
    // construction would still be counted.
    services.Shell().MainWindowShownHook = [&] {
        ++calls;
        visibleAtCall = main->isVisible() && main->PageObject(ptHome) != nullptr;
    };
    // Events queued by construction are run here; none of them may call the hook.
    Pump();
    EXPECT_EQ(calls, 0) << "nothing before the window shows";
    main->show();
    Pump();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(visibleAtCall) << "called once the window and its page are shown";
    // Hiding and showing again checks that the hook runs once per window, not once per show.
    main->hide();
    main->show();
    Pump();
    EXPECT_EQ(calls, 1) << "a later show calls it no more";
    // The hook captures locals of this test, so it is cleared before they go away.
    services.Shell().MainWindowShownHook = nullptr;
}

TEST_F(ShellTest, CloseTerminatesOnlyWhenThePageAgrees)
{
    // NextCanClose is static and is read when a page is made, so the home page created below
    // starts out refusing to close.
    TRecPage::NextCanClose = false;
    auto main = MakeMainWindow(services);
    main->show();
    Pump();
    // close() returns false and the window stays visible while the page refuses.
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    ASSERT_NE(main->PageObject(ptHome), nullptr);

    // The page created from the maker is a TRecPage, so the cast is valid; letting it close makes
    // the next close go through.
    static_cast<TRecPage*>(main->PageObject(ptHome))->CanClose = true;
    EXPECT_TRUE(main->close());
    // A granted close destroys the page straight away.
    EXPECT_EQ(main->PageObject(ptHome), nullptr);
    // A second close request after a granted one is refused.
    main->show();
    EXPECT_FALSE(main->close());
}

TEST_F(ShellTest, AFailingShutDownStepStillDestroysThePageAndFreesTheObjects)
{
    auto main = MakeMainWindow(services);
    main->show();
    Pump();
    QStringList steps;
    // Both save steps throw, one among the closing steps and one among the destruction steps, so
    // each phase must carry on after a failure.
    services.Shell().Hooks.ShellStepHook = [&steps](const char* s) {
        steps << QString::fromLatin1(s);
        if (qstrcmp(s, "SaveIni") == 0 || qstrcmp(s, "SaveSettings") == 0)
            throw std::runtime_error("disk full");
    };
    // close() still reports success although SaveIni threw.
    EXPECT_TRUE(main->close());
    EXPECT_EQ(main->PageObject(ptHome), nullptr) << "the page is destroyed although saving failed";
    // Destruction runs with the throwing hook still set, so SaveSettings fails here and the
    // following free and release steps must still run.
    main.reset();
    services.Shell().Hooks.ShellStepHook = nullptr;
    EXPECT_TRUE(steps.contains("DestroyPage"));
    EXPECT_TRUE(steps.contains("procagent_Destroy"));
    EXPECT_TRUE(steps.contains("ReleaseGlobalMutex"));
    // The settings storage is freed even though saving it failed.
    EXPECT_EQ(services.Settings().MainSettings, nullptr);
}

TEST_F(ShellTest, SlideInEndsEvenInAWindowNarrowerThanTenPixels)
{
    auto main = MakeMainWindow(services);
    // Without clearing the minimum size the window could not be made 8 pixels wide.
    main->setMinimumSize(0, 0);
    main->resize(8, 200);
    main->show();
    Pump();
    main->ShowChildForm(ptRegSearch);
    ASSERT_NE(main->PageObject(ptRegSearch), nullptr);
    // ShowChildForm returns only after the slide-in has ended, even at this width.
    EXPECT_FALSE(main->PageChangeRunning());
    TPageFrame* page = main->PageObject(ptRegSearch);
    // The page ends at its final place, covering its parent, and is visible.
    EXPECT_EQ(page->geometry(), page->parentWidget()->rect());
    EXPECT_TRUE(page->isVisible());
}

TEST_F(ShellTest, ARequestDuringTheSlideInWaitsForTheShownPage)
{
    auto main = MakeMainWindow(services);
    main->resize(600, 400);
    main->show();
    Pump();
    // The page asks to close while it is still being created: the slide-in pumps events, so the
    // request arrives while the page is being shown.
    TRecPage::OnCreate = [](TRecPage& p) {
        if (p.objectName() == QLatin1String("RegManage"))
            p.CloseFrame();
    };
    PageLog().clear();
    main->ShowChildForm(ptRegManage);
    // The close request waits for the page change in progress, so the test waits until both
    // changes have run.
    ASSERT_TRUE(WaitUntil([&] { return main->CurrentPage() == ptHome && !main->PageChangeRunning(); }));
    // RegManage is shown in full before it is destroyed, and then the home page comes back.
    EXPECT_EQ(PageLog(), (QStringList{"Home:Destroy", "RegManage:Create", "RegManage:Show", "RegManage:Destroy",
                                      "Home:Create", "Home:Show"}));
}

TEST_F(ShellTest, ARestartRequestNeverRestartsTheHost)
{
    auto main = MakeMainWindow(services);
    main->show();
    Pump();
    // With a restart pending, every page change must be refused with a message instead.
    services.Shell().bRebootPending = true;
    main->PageObject(ptHome)->setProperty("SelectedPage", int(ptRegFix));
    // Requests made before this point are counted so the check below sees only new ones.
    const std::size_t before = Answers().Requests().size();
    PostPageMessage(services, WM_CVN_SHOWPAGE);
    Pump();
    // The change is refused and the home page stays.
    EXPECT_EQ(main->CurrentPage(), ptHome);
    ASSERT_GT(Answers().Requests().size(), before);
    EXPECT_TRUE(Answers().Requests().back().Text.contains(QStringLiteral("next time the machine is opened")));
    // The flag is cleared again at the end of the test.
    services.Shell().bRebootPending = false;
}

TEST_F(ShellTest, TerminateFlagEndsTheProgramOnAClosingPage)
{
    auto main = MakeMainWindow(services);
    main->show();
    main->ShowChildForm(ptRegCompare);
    // With the terminate flag set, closing a page ends the program instead of returning to the
    // home page.
    services.Shell().bTerminate = true;
    PostPageMessage(services, WM_CVN_CLOSEPAGE);
    Pump();
    EXPECT_FALSE(main->isVisible());
    // The home page is not made again while the program ends.
    EXPECT_EQ(main->PageObject(ptHome), nullptr) << "no home page when the program ends";
}

TEST_F(ShellTest, DebugKeysSwitchTheTraceAndTheCaption)
{
    auto main = MakeMainWindow(services);
    main->show();
    Pump();
    // A label that can take focus, made inside the page, so that the key press starts away from
    // the main window itself.
    auto* focus = new QLabel(main->PageObject(ptHome));
    focus->setFocusPolicy(Qt::StrongFocus);
    focus->show();
    focus->setFocus();
    // The key reaches the window from whatever control has the focus.
    QTest::keyClick(focus, Qt::Key_F10, Qt::ControlModifier);
    EXPECT_TRUE(services.Shell().bDebugLog);
    EXPECT_TRUE(TraceEnabled());
    // A second Ctrl+F10 while the log is on must not add the marker to the caption again.
    QTest::keyClick(main.get(), Qt::Key_F10, Qt::ControlModifier);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Corvenna 11.3 (DEBUG LOG)")) << "the marker appears once";
    // Ctrl+F8 switches the log off and removes the marker from the caption.
    QTest::keyClick(main.get(), Qt::Key_F8, Qt::ControlModifier);
    EXPECT_FALSE(services.Shell().bDebugLog);
    EXPECT_FALSE(TraceEnabled());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Corvenna 11.3"));
    // The reference follows the request list, so it also sees boxes added after this line.
    const std::vector<TMsgBoxRequest>& r = Answers().Requests();
    // At least three boxes are needed so that the two indexes below are valid.
    ASSERT_GE(r.size(), 3);
    EXPECT_EQ(r.back().Text, QStringLiteral("Debug logging is DISABLED"));
    EXPECT_EQ(r[r.size() - 2].Text, QStringLiteral("Debug logging is ENABLED"));
    // F10 without Ctrl is not ours.
    QTest::keyClick(main.get(), Qt::Key_F10);
    EXPECT_FALSE(services.Shell().bDebugLog);
}

namespace {

// The text appended to the trace caption once the log is on: a note line, a line break, and a rule
// of 73 '=' signs.
const QString kReportNote =
    QStringLiteral(" - Please send this report to support@valcorsoftware.com\r\n") + QString(73, QLatin1Char('='));

/// Shows the window and lets its first idle moment pass (which may ask about the system).
void ShowAndIdle(TCVN_main& main)
{
    // ASSERT in a void helper ends only this helper, so callers carry on even if the wait fails.
    main.show();
    ASSERT_TRUE(WaitUntil([&] { return main.IdleDone(); }));
    // Pumping once more handles any box the idle pass asked for.
    Pump();
}

/// The bug reports of a check go into the machine's Temp folder, not the program's.
void DumpIntoTemp()
{
    // The trace handler has to exist before its dump path can be set.
    ASSERT_NE(TraceHandler(), nullptr);
    // Reports go to the Temp folder with the fixed name "dump", so their path is known to the
    // tests.
    TraceHandler()->SetwsDumpFilePath(GetTempDirW());
    TraceHandler()->SetwsDumpFileName(QStringLiteral("dump"));
}

} // namespace

// Switching the debug log on again (Ctrl+F10 after Ctrl+F8, or twice) names the support address
// in the report's title once: the report shows the title as it was the first time.
TEST_F(ShellTest, TheReportsTitleNamesTheSupportAddressOnceHoweverOftenTheLogIsSwitchedOn)
{
    auto main = MakeMainWindow(services);
    ShowAndIdle(*main);
    DumpIntoTemp();
    const QString title = QStringLiteral("Corvenna 11.3");
    // Before the log has ever been switched on, the caption is only the window title.
    ASSERT_EQ(TraceHandler()->wsCaption, title);
    // On, off, on, on again, off, on: once on, the title names the address, and only once.
    for (const Qt::Key key : {Qt::Key_F10, Qt::Key_F8, Qt::Key_F10, Qt::Key_F10, Qt::Key_F8, Qt::Key_F10}) {
        QTest::keyClick(main.get(), key, Qt::ControlModifier);
        // The key's name is streamed so that a failure shows which press in the sequence broke the
        // rule.
        EXPECT_EQ(TraceHandler()->wsCaption, title + kReportNote) << QKeySequence(key).toString().toStdString();
    }
    // The report made now (Shift+F12) carries that title, with the address once; its box takes the
    // title's first line, without the rule under it.
    QTest::keyClick(main.get(), Qt::Key_F12, Qt::ShiftModifier);
    const TMsgBoxRequest& report = Answers().Requests().back();
    EXPECT_TRUE(report.Text.contains(QStringLiteral("User-made exception for test")));
    // section(...,0,0) cuts the note at its '\r', so the box caption is the title plus the note's
    // first line, without the rule.
    EXPECT_EQ(report.Caption, title + kReportNote.section(QLatin1Char('\r'), 0, 0));
    EXPECT_EQ(report.Caption.count(QStringLiteral("Please send this report")), 1);
}

// Yes in the report's box opens the report with the shell; a report that cannot be opened is
// named in an error box.
TEST_F(ShellTest, YesInTheReportBoxOpensTheReport)
{
    // The fake process host records start requests instead of running them; only the executables
    // named next are treated as present.
    TScopedProcessHost host;
    host.Fake().SetExecutables({QStringLiteral("xdg-open"), QStringLiteral("wine")});
    auto main = MakeMainWindow(services);
    ShowAndIdle(*main);
    DumpIntoTemp();
    const std::vector<TMsgBoxRequest>& r = Answers().Requests();
    const std::size_t before = r.size();
    // Answers are queued in the order the boxes appear: OK for the log notice, then Yes for the
    // report.
    Answers().Push(IDOK);  // "Debug logging is ENABLED"
    Answers().Push(IDYES); // the report: open it?
    QTest::keyClick(main.get(), Qt::Key_F10, Qt::ControlModifier);
    QTest::keyClick(main.get(), Qt::Key_F12, Qt::ShiftModifier);
    // Two boxes appear: the log notice and the report.
    ASSERT_EQ(r.size(), before + 2);
    EXPECT_EQ(r[before + 1].Style & MB_TYPEMASK, MB_YESNO) << "with the log on, the report asks to be opened";
    EXPECT_TRUE(r[before + 1].Text.endsWith(QStringLiteral("A full bug-report was created. Open it?")));
    const QString dump = TraceHandler()->wsDumpFileNameFull();
    // The report file must exist before opening it is meaningful.
    ASSERT_TRUE(FileExistsW(dump));
    ASSERT_EQ(host.Fake().Requests().size(), 1u) << "Yes opened the report";
    // The opener receives the report's path on the host, under the machine's Temp folder.
    EXPECT_EQ(QDir::cleanPath(host.Fake().Requests()[0].Arguments.value(0)),
              QDir::cleanPath(Machine().HostPath(QStringLiteral("drive_c/users/user/AppData/Local/Temp/") +
                                                 ExtractFileNameW(dump))));

    // A report the shell cannot open: the error box names it, and nothing is started.
    TraceHandler()->SetwsDumpFileName(QStringLiteral("gone"));
    // The Yes handler is called directly, with no box in between.
    main->Debug_OnYesButtonClicked(*TraceHandler());
    ASSERT_EQ(r.size(), before + 3);
    // The error text is language message 1 with the full report path filled in.
    EXPECT_EQ(r.back().Text, FormatWinW(LangM(services, 1), {TraceHandler()->wsDumpFileNameFull()}));
    EXPECT_EQ(r.back().Style & MB_ICONMASK, MB_ICONERROR);
    // The count is still one, so the failed open started no process.
    EXPECT_EQ(host.Fake().Requests().size(), 1u);
}

// OK in the box of the first error of a run switches the debug log on, says why in the trace and
// shows it in the caption; the errors after it leave the log as the user set it.
TEST_F(ShellTest, OkInTheReportBoxSwitchesTheLogOnOnceARun)
{
    auto main = MakeMainWindow(services);
    ShowAndIdle(*main);
    DumpIntoTemp();
    ASSERT_FALSE(services.Shell().bDebugLog);
    // RunGuarded catches the exception and shows its box; with no answer queued, that box is
    // answered OK.
    const auto error = [] { RunGuarded([] { throw std::runtime_error("something broke"); }); };
    const QByteArray why = "*** Log is automatically enabled because an exception just appeared ***";
    const std::vector<TMsgBoxRequest>& r = Answers().Requests();
    const std::size_t before = r.size();
    // This is the first error of the run, so its OK switches the log on.
    error(); // its box is answered OK
    ASSERT_EQ(r.size(), before + 1);
    EXPECT_EQ(r.back().Style & MB_TYPEMASK, MB_OK);
    EXPECT_TRUE(r.back().Text.startsWith(QStringLiteral("something broke")));
    EXPECT_TRUE(services.Shell().bDebugLog);
    EXPECT_TRUE(TraceEnabled());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Corvenna 11.3 (DEBUG LOG)"));
    EXPECT_TRUE(TraceHandler()->GetTraceText().contains(why));
    // Switching the log on this way also appends the note to the caption.
    EXPECT_EQ(TraceHandler()->wsCaption, QStringLiteral("Corvenna 11.3") + kReportNote);

    // The user switches it off; the next error's OK leaves it off.
    QTest::keyClick(main.get(), Qt::Key_F8, Qt::ControlModifier);
    ASSERT_FALSE(services.Shell().bDebugLog);
    // A later error of the same run leaves the log off.
    error();
    EXPECT_FALSE(services.Shell().bDebugLog);
    EXPECT_FALSE(TraceEnabled());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Corvenna 11.3"));
    // The caption keeps its note even after the log is switched off.
    EXPECT_EQ(TraceHandler()->wsCaption, QStringLiteral("Corvenna 11.3") + kReportNote);
}

// With the log on before the first error, its OK changes nothing and says nothing in the trace.
TEST_F(ShellTest, OkInTheReportBoxLeavesALogThatIsOnAsItIs)
{
    auto main = MakeMainWindow(services);
    ShowAndIdle(*main);
    DumpIntoTemp();
    // The log is switched on by hand before any error happens.
    QTest::keyClick(main.get(), Qt::Key_F10, Qt::ControlModifier);
    // The report of an error while the log is on asks to be opened: No calls nothing.
    Answers().Push(IDNO);
    RunGuarded([] { throw std::runtime_error("first"); });
    // The OK handler is called directly to check that it changes nothing when the log is already
    // on.
    main->Debug_OnOkButtonClicked(*TraceHandler());
    EXPECT_TRUE(services.Shell().bDebugLog);
    // No automatic-switch line is written to the trace, because the log was already on.
    EXPECT_FALSE(TraceHandler()->GetTraceText().contains("*** Log is automatically enabled"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Corvenna 11.3 (DEBUG LOG)"));
    // The caption still names the address exactly once.
    EXPECT_EQ(TraceHandler()->wsCaption.count(QStringLiteral("Please send this report")), 1);
}

// The window moves to a screen of another dpi: the dpi before and now are kept, the shared sizes
// follow the new dpi, and the page shown fits its items again. A screen of the same dpi changes
// nothing for the page.
TEST_F(ShellTest, AScreenOfAnotherDpiRescalesTheSizesAndThePagesItems)
{
    std::uint32_t dpi = 96;
    // The dpi source reads the local variable, so setting dpi before each event chooses what the
    // window sees.
    InitDpiFunctions([&dpi](TWindowHandle) { return dpi; });
    // The guard puts back the default dpi functions so that the lambda, which refers to a local,
    // is not used after this test.
    const auto restoreDpi = qScopeGuard([] { InitDpiFunctions(nullptr); });
    auto main = MakeMainWindow(services);
    main->show();
    Pump();
    main->ShowChildForm(ptRegFix);
    ASSERT_EQ(main->CurrentPage(), ptRegFix);
    EXPECT_EQ(iDpi(services), 96u);
    EXPECT_EQ(iDpiPrev(services), 96u);
    const auto screenChanged = [&] {
        // sendEvent delivers the screen change at once, so the checks below see its effects.
        QEvent e(QEvent::ScreenChangeInternal);
        QApplication::sendEvent(main.get(), &e);
    };
    // Counts the page's item-height refits recorded in the log.
    const auto refits = [] { return PageLog().count(QStringLiteral("RegFix:ItemsHeight")); };
    struct TCase
    {
        std::uint32_t Dpi;
        std::uint32_t Prev;
        int Refits; ///< the page's item refits so far
    };
    // Each row goes on from the one before it.
    const TCase cases[] = {{144, 96, 1}, {144, 144, 1}, {120, 144, 2}, {96, 120, 3}};
    for (const TCase& c : cases) {
        dpi = c.Dpi;
        screenChanged();
        EXPECT_EQ(iDpi(services), c.Dpi);
        EXPECT_EQ(iDpiPrev(services), c.Prev);
        // All six shared sizes are recomputed from the new dpi on every change, including the one
        // with an unchanged dpi.
        const std::int32_t sizes[] = {iDpiSize8(services),  iDpiSize16(services), iDpiSize24(services),
                                      iDpiSize32(services), iDpiSize40(services), iDpiSize48(services)};
        const int base[] = {8, 16, 24, 32, 40, 48};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(sizes[i], ScaleDpi(c.Dpi, base[i])) << c.Dpi << " dpi, size " << base[i];
        EXPECT_EQ(refits(), c.Refits) << c.Dpi << " dpi";
    }
}

TEST_F(ShellTest, TheIdleCheckEndsTheProgramWhenItIsToTerminate)
{
    auto main = MakeMainWindow(services);
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    // The idle check sees the restart flag and closes the window on its own; the test only waits.
    services.Shell().bRestartAfterUpdate = true;
    EXPECT_TRUE(WaitUntil([&] { return !main->isVisible(); }));
    // The flag is cleared again at the end of the test.
    services.Shell().bRestartAfterUpdate = false;
    EXPECT_EQ(main->PageObject(ptHome), nullptr);
}

TEST_F(ShellTest, ASecondInstanceIsAskedAndEndsOnNo)
{
    // The first window holds the instance lock, so the second start finds the program already
    // running.
    auto first = MakeMainWindow(services);
    ASSERT_FALSE(services.Shell().bStartAborted);
    // No answers the "already running" question, so the second start is aborted.
    Answers().Push(IDNO);
    auto second = MakeMainWindow(services);
    EXPECT_TRUE(services.Shell().bStartAborted);
    const TMsgBoxRequest& q = Answers().Requests().back();
    EXPECT_TRUE(q.Text.contains(QStringLiteral("already running"))) << q.Text.toStdString();
    // The aborted window is destroyed, then the flag is cleared again.
    second.reset();
    services.Shell().bStartAborted = false;
}

TEST_F(ShellTest, TheStatusLineNamesTheMachine)
{
    auto main = MakeMainWindow(services);
    // A plain path is stored and read back unchanged.
    main->SetMachineStatus(QStringLiteral("Machine: /tmp/x"));
    EXPECT_EQ(main->MachineStatus(), QStringLiteral("Machine: /tmp/x"));
    // What the line quotes from the machine's files is shown as it stands, never read as markup.
    const QString planted = QStringLiteral("Machine: /tmp/x  -  waits: <img src=\"/dev/zero\"><b>title</b>");
    main->SetMachineStatus(planted);
    auto* line = main->findChild<QLabel*>(QStringLiteral("MachineStatus"));
    ASSERT_NE(line, nullptr);
    // The label shows its text literally.
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_FALSE(line->toolTip().contains(QStringLiteral("<img"))) << line->toolTip().toStdString();
    // The tooltip holds the escaped form, so the markup appears as text there as well.
    EXPECT_TRUE(line->toolTip().contains(QStringLiteral("&lt;img"))) << line->toolTip().toStdString();
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(ShellTest, APageThatFailsToComeUpGivesWayToTheHomePage)
{
    auto main = MakeMainWindow(services);
    main->show();
    Pump();
    // OnCreate throws only for the RegSearch page.
    TRecPage::OnCreate = [](TRecPage& p) {
        if (p.objectName() == QLatin1String("RegSearch"))
            throw std::runtime_error("cannot build the page");
    };
    main->ShowChildForm(TPageType::ptRegSearch);
    // The failed page gives way to the home page, and nothing of it is left behind.
    EXPECT_EQ(main->CurrentPage(), TPageType::ptHome);
    EXPECT_EQ(main->PageObject(TPageType::ptRegSearch), nullptr);
    ASSERT_NE(main->PageObject(TPageType::ptHome), nullptr);
    // Only one page frame exists, the home page.
    EXPECT_EQ(main->findChildren<TPageFrame*>().size(), 1);
}

/// A page whose close answer raises.
class TRaisingPage : public TRecPage
{
public:
    using TRecPage::TRecPage;
    // Raises while Raise is set, otherwise allows closing.
    bool GetCanClose() override
    {
        if (Raise)
            throw std::runtime_error("answer failed");
        return true;
    }
    bool Raise = true;
};

// A close query that throws counts as a refusal, and only for that request.
TEST_F(ShellTest, AFailingCloseQueryRefusesOnlyThatClose)
{
    // Every page type is made as a TRaisingPage, so the home page is one and the cast below is
    // valid.
    for (int i = 0; i < kPageTypeCount; ++i) {
        const auto page = TPageType(i);
        services.Pages().SetMaker(
            page, [page](TCvnServices& pageServices) -> TPageFrame* { return new TRaisingPage(pageServices, page); });
    }
    auto main = MakeMainWindow(services);
    main->show();
    Pump();
    // The throwing query refuses the close and the window stays visible.
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    static_cast<TRaisingPage*>(main->PageObject(TPageType::ptHome))->Raise = false;
    EXPECT_TRUE(main->close()) << "the failed query did not leave the window unclosable";
}

TEST_F(ShellTest, EnterPressesTheFocusedButtonAndF1OpensThePagesHelp)
{
    int pressed = 0;
    // Each page made gets help context 4242 and a button that counts its clicks.
    TRecPage::OnCreate = [&pressed](TRecPage& page) {
        page.HelpContext = 4242;
        auto* button = new QPushButton(QStringLiteral("Go"), &page);
        button->setObjectName(QStringLiteral("GoButton"));
        QObject::connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
    };
    auto main = MakeMainWindow(services);
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    auto* button = main->findChild<QPushButton*>(QStringLiteral("GoButton"));
    ASSERT_NE(button, nullptr);
    // Enter acts on the focused button.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(pressed, 1);
    // The keypad Enter is handled like Return.
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(pressed, 2);
    // The disabled button is not pressed by Return, even when the key reaches the window.
    button->setEnabled(false);
    QTest::keyClick(main.get(), Qt::Key_Return);
    EXPECT_EQ(pressed, 2) << "a disabled button is not pressed";

    // F1 passes the page's help context to the agent as the topic.
    QTest::keyClick(main.get(), Qt::Key_F1);
    EXPECT_EQ(procagent_LastHelpTopic(services), 4242u);
    // The page's context may change with its steps: F1 follows it.
    main->PageObject(ptHome)->HelpContext = 77;
    QTest::keyClick(main.get(), Qt::Key_F1);
    EXPECT_EQ(procagent_LastHelpTopic(services), 77u);
}

TEST_F(ShellTest, EscapeIsLeftToThePage)
{
    auto main = MakeMainWindow(services);
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    main->ShowChildForm(ptRegDefrag);
    // Escape is left to the page; here it does not close it.
    QTest::keyClick(main->PageObject(ptRegDefrag), Qt::Key_Escape);
    Pump();
    EXPECT_EQ(main->CurrentPage(), ptRegDefrag) << "a page decides itself";
}

TEST_F(ShellTest, AClosedDialogGivesTheFocusBackToTheMainWindow)
{
    TRecPage::OnCreate = [](TRecPage& page) {
        // An edit control gives the page a focus that can be lost to the dialog and restored.
        auto* edit = new QLineEdit(&page);
        edit->setObjectName(QStringLiteral("Edit"));
    };
    auto main = MakeMainWindow(services);
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    main->activateWindow();
    // The main window has to be active first, or focus could not come back to it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    auto* edit = main->findChild<QLineEdit*>(QStringLiteral("Edit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    {
        QDialog box;
        box.setModal(true);
        box.show();
        box.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        box.accept();
    }
    // Once the main window is active again, focus returns to the control that had it before.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == main.get(); }));
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(ShellTest, AThemeChangeReReadsTheStyleAndRepaints)
{
    auto main = MakeMainWindow(services);
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    // Both theme states are tried, so the check cannot pass just because the state did not change.
    for (const bool active : {false, true}) {
        SetSystemThemeActive(active);
        // The event is sent straight to the window, which then reads the style again.
        QEvent change(QEvent::ThemeChange);
        QApplication::sendEvent(main.get(), &change);
        EXPECT_EQ(ThemesActive(), active);
    }
}

/// Takes the web addresses the desktop's opener is given.
class TUrlCatcher : public QObject
{
    Q_OBJECT
public:
    QStringList Opened;
public Q_SLOTS:
    // A slot, because the desktop service calls the handler by the name "Open".
    void Open(const QUrl& url) { Opened << url.toString(); }
};

TEST_F(ShellTest, WebAddressesGoToTheDesktopsOpenerAndMissingToolsAreNamedPlainly)
{
    TUrlCatcher catcher;
    // Only https addresses go to the catcher.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    auto main = MakeMainWindow(services);
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    const std::size_t before = Answers().Requests().size();
    main->MenuItemWebsite()->trigger();
    // The website menu item passes the program's website address unchanged.
    EXPECT_EQ(catcher.Opened, QStringList{QString::fromUtf16(kWebSiteUrl)});
    EXPECT_EQ(Answers().Requests().size(), before) << "no error for an address the desktop took";
    // An address with a query string and a trailing '&' passes unchanged, and the call reports
    // success.
    EXPECT_TRUE(procagent_OpenURL(services, QStringLiteral("https://example.org/a?b=c&d")));
    EXPECT_EQ(catcher.Opened.size(), 2);
    // The handler is removed before the catcher goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    // The support tool and the agent are not part of this build: said so, no "\\?\unix" path.
    main->MenuItemSupport()->trigger();
    // The support tool is missing from this build, so a box says so.
    ASSERT_GT(Answers().Requests().size(), before);
    const QString support = Answers().Requests().back().Text;
    EXPECT_TRUE(support.contains(QStringLiteral("not part of this build"))) << support.toStdString();
    EXPECT_TRUE(support.contains(QString::fromUtf16(kSupportAddress))) << support.toStdString();
    // The message must not contain a Windows-style path built from a Unix path.
    EXPECT_FALSE(support.contains(QStringLiteral("\\unix"))) << support.toStdString();

    // The settings dialog is replaced: accepted, language unchanged, autostart of the agent on.
    main->RunSettingsDialog = [](int, bool& languageChanged, bool& agentStart) {
        languageChanged = false;
        agentStart = true;
        return true;
    };
    const std::size_t asked = Answers().Requests().size();
    main->BtnSettingsClick(main.get());
    // Turning autostart on tries to start the agent, which is missing, so exactly one box names
    // it.
    ASSERT_EQ(Answers().Requests().size(), asked + 1);
    const QString agent = Answers().Requests().back().Text;
    EXPECT_TRUE(agent.contains(QStringLiteral("cvngent64.exe"))) << agent.toStdString();
    EXPECT_TRUE(agent.contains(QStringLiteral("not part of this build"))) << agent.toStdString();
    // Autostart off: only a running agent is told to close; nothing is asked.
    main->RunSettingsDialog = [](int, bool& languageChanged, bool& agentStart) {
        languageChanged = false;
        agentStart = false;
        return true;
    };
    // With autostart off, no box is shown.
    main->BtnSettingsClick(main.get());
    EXPECT_EQ(Answers().Requests().size(), asked + 1);
}

} // namespace
} // namespace cvn::test

#include "ucvn_mainTest.moc"

namespace cvn::test {
namespace {

TEST_F(ShellTest, TheMainWindowsKeysAreReadWithTheirDefaultsAndWrittenBack)
{
    const QString main = QStringLiteral("Main");
    {
        // A storage that has none of the keys, so every value read is a default.
        TNTSettingsStorageW empty(services.Settings().wsIniFile, TStorageKind::skIniFile);
        // The flags are set false first so that true afterwards can only come from the defaults.
        ShellState(services).bShowHelpOnStart = ShellState(services).bShowAdminNotify =
            ShellState(services).bShowSplashScreen = false;
        procmain_LoadSettings(services, empty);
        EXPECT_TRUE(ShellState(services).bShowHelpOnStart);
        EXPECT_TRUE(ShellState(services).bShowAdminNotify);
        EXPECT_TRUE(ShellState(services).bShowSplashScreen);
        EXPECT_EQ(ShellState(services).SplashParams.DelayMs, 2500);
        EXPECT_EQ(ShellState(services).SplashParams.Style, 3);
        // The stored key is SplashBorderNone, so the default Border is false.
        EXPECT_FALSE(ShellState(services).SplashParams.Border) << "no border by default";
        // A missing install date is filled in as today.
        EXPECT_GT(CheckVerSettings(services).DateInstall, 40000) << "a missing install date is today";
    }
    TNTSettingsStorageW stored(services.Settings().wsIniFile, TStorageKind::skIniFile);
    stored.WriteBool(main, QStringLiteral("ShowHelpOnStart"), false);
    stored.WriteBool(main, QStringLiteral("ShowAdminNotify"), false);
    stored.WriteBool(main, QStringLiteral("ShowSplashScreen"), false);
    stored.WriteInteger(main, QStringLiteral("SplashDelayOnStart"), 700);
    stored.WriteInteger(main, QStringLiteral("SplashFormStyle"), 1);
    // Border is read inverted: SplashBorderNone false gives Border true.
    stored.WriteBool(main, QStringLiteral("SplashBorderNone"), false);
    stored.WriteInteger(main, QStringLiteral("DateInstall"), 40123);
    procmain_LoadSettings(services, stored);
    EXPECT_FALSE(ShellState(services).bShowHelpOnStart);
    EXPECT_FALSE(ShellState(services).bShowAdminNotify);
    EXPECT_FALSE(ShellState(services).bShowSplashScreen);
    EXPECT_EQ(ShellState(services).SplashParams.DelayMs, 700);
    EXPECT_EQ(ShellState(services).SplashParams.Style, 1);
    EXPECT_TRUE(ShellState(services).SplashParams.Border);
    EXPECT_EQ(CheckVerSettings(services).DateInstall, 40123);

    // A changed value is written by the save.
    ShellState(services).bShowHelpOnStart = true;
    TNTSettingsStorageW saved(services.Settings().wsIniFile, TStorageKind::skIniFile);
    procmain_SaveSettings(services, saved);
    // Version is written as major.minor, release and build joined with dots.
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("Version"), QString()),
              services.Shell().wsVerMajorMinor + QLatin1Char('.') + services.Shell().wsVerRelease + QLatin1Char('.') +
                  services.Shell().wsVerBuild);
    EXPECT_EQ(saved.ReadString(main, QStringLiteral("ProgPath"), QString()), services.Shell().wsExeDir);
    EXPECT_TRUE(saved.ReadBool(main, QStringLiteral("ShowHelpOnStart"), false));
    EXPECT_FALSE(saved.ReadBool(main, QStringLiteral("ShowAdminNotify"), true));
    EXPECT_FALSE(saved.ReadBool(main, QStringLiteral("ShowSplashScreen"), true));
    EXPECT_EQ(saved.ReadInteger(main, QStringLiteral("DateInstall"), 0), 40123);
    // The splash keys are read but never written by the save.
    for (const char* key : {"SplashDelayOnStart", "SplashFormStyle", "SplashBorderNone"})
        EXPECT_FALSE(saved.ValueExists(main, QString::fromLatin1(key))) << key << " is only read";
    // The fixture's flags are restored to true.
    ShellState(services).bShowAdminNotify = ShellState(services).bShowSplashScreen = true;
}

TEST_F(ShellTest, APagesHelpAndSettingsButtonsRunTheWindowsHandlersAndKeepTheirOwnClickHandling)
{
    int pageClicks = 0;
    int ownClicks = 0;
    // Each page gets its own handlers on both buttons, with the page as context, and each button
    // gets its own handler with itself as context.
    TRecPage::OnCreate = [&](TRecPage& page) {
        auto* help = new TEZXPBtn(&page);
        help->setObjectName(QStringLiteral("PageHelp"));
        // OnClick also counts as a page handler; the window replaces it too.
        help->OnClick = [&pageClicks](QObject*) { ++pageClicks; };
        QObject::connect(help, &TEZXPBtn::ButtonClick, &page, [&pageClicks] { ++pageClicks; });
        // The image button's own click handling: it reports each click it handled.
        QObject::connect(help, &TEZXPBtn::ButtonClick, help, [&ownClicks] { ++ownClicks; });
        auto* settings = new QPushButton(QStringLiteral("Settings"), &page);
        settings->setObjectName(QStringLiteral("PageSettings"));
        QObject::connect(settings, &QPushButton::clicked, &page, [&pageClicks] { ++pageClicks; });
        QObject::connect(settings, &QPushButton::clicked, settings, [&ownClicks] { ++ownClicks; });
        // These are the fields the window reads to find a page's help and settings buttons.
        page.BitBtnHelp = help;
        page.SettingsButtons = {settings};
    };
    auto main = MakeMainWindow(services);
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    int dialogs = 0;
    // The settings dialog is replaced so that it can be counted without opening anything.
    main->RunSettingsDialog = [&dialogs](int, bool& languageChanged, bool& agentStart) {
        ++dialogs;
        languageChanged = agentStart = false;
        return false;
    };
    auto* help = main->findChild<TEZXPBtn*>(QStringLiteral("PageHelp"));
    auto* settings = main->findChild<QPushButton*>(QStringLiteral("PageSettings"));
    ASSERT_NE(help, nullptr);
    ASSERT_NE(settings, nullptr);

    QTest::mouseClick(help, Qt::LeftButton);
    // The help button shows the window's help menu, which is hidden again before the next click.
    EXPECT_TRUE(WaitUntil([&] { return main->PMenuHelp()->isVisible(); })) << "the help menu pops up";
    main->PMenuHelp()->hide();
    EXPECT_EQ(ownClicks, 1) << "the image button still handles its click";
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(ownClicks, 2) << "the button's own handler stays";
    // None of the page's handlers ran; the window's handlers replaced them.
    EXPECT_EQ(pageClicks, 0) << "the page's handlers are replaced";
}

TEST_F(ShellTest, ClosingTheWindowWritesTheStartChoices)
{
    auto main = MakeMainWindow(services);
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    // All three flags are set false, the opposite of their defaults, so written values can be told
    // apart from defaults.
    ShellState(services).bShowHelpOnStart = ShellState(services).bShowAdminNotify =
        ShellState(services).bShowSplashScreen = false;
    // Closing and destroying the window runs the save before the file is read.
    main->close();
    main.reset();
    TNTSettingsStorageW file(services.Settings().wsIniFile, TStorageKind::skIniFile);
    for (const char* key : {"ShowHelpOnStart", "ShowAdminNotify", "ShowSplashScreen"}) {
        EXPECT_TRUE(file.ValueExists(QStringLiteral("Main"), QString::fromLatin1(key))) << key;
        // The default of true is used, so reading false proves the key was written.
        EXPECT_FALSE(file.ReadBool(QStringLiteral("Main"), QString::fromLatin1(key), true)) << key;
    }
    // The fixture's flags are restored to true.
    ShellState(services).bShowHelpOnStart = ShellState(services).bShowAdminNotify =
        ShellState(services).bShowSplashScreen = true;
}

TEST_F(ShellTest, TheHelpRequestShowsThePagesTopicOrTheOneAskedFor)
{
    // Each page gets help context 4242.
    TRecPage::OnCreate = [](TRecPage& page) { page.HelpContext = 4242; };
    auto main = MakeMainWindow(services);
    main->show();
    ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
    bool callHelp = true;
    // Passing 0 takes the page's topic, shows help, and sets callHelp to false.
    EXPECT_TRUE(main->FormHelp(0, 0, callHelp));
    EXPECT_FALSE(callHelp) << "the help is shown already";
    EXPECT_EQ(procagent_LastHelpTopic(services), 4242u);
    // A nonzero topic, 55, is shown instead of the page's.
    EXPECT_TRUE(main->FormHelp(1, 55, callHelp));
    EXPECT_EQ(procagent_LastHelpTopic(services), 55u);
}

} // namespace
} // namespace cvn::test
