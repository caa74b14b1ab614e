// The main window's services: the about box from the help menu, the update checker's life and
// its check at the first idle moment, and the objects the agent and update procedures work on.

#include "shell/ucvn_main.h"

#include "foundation/gui/UserMsgDlg.h"
#include "foundation/lang.h"
#include "foundation/twocopies.h"
#include "foundation/uIPCSend.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uProcLaunch.h"
#include "pagekit/uProcMain.h"
#include "platform/uLocalIpc.h"
#include "platform/uWinFiles.h"
#include "shell/ABOUTGRD.h"
#include "shell/chkupd.h"
#include "shell/uHttpTestServer.h"
#include "shell/uShellTestKit.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <exception>
#include <mutex>

namespace cvn::test {
namespace {

class ShellServicesTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The checker settings and update flow are shared state in the services; resetting them
        // before and after each test keeps one test's check from leaking into the next.
        CheckVerSettings(services) = TCheckVerSettings{};
        UpdateFlow(services) = TUpdateFlowState{};
        ASSERT_TRUE(server.Listen());
        server.Route(kUpdateCheckPath, THttpAnswer{200, "<html><!--CVN_version11.3.0.0--></html>"});
    }
    void TearDown() override
    {
        CheckVerSettings(services) = TCheckVerSettings{};
        UpdateFlow(services) = TUpdateFlowState{};
        ShellTest::TearDown();
    }
    /// Writes the update keys of "CVN.ini" before the window reads them.
    void WriteUpdateSettings(double dateLastCheck, bool checkForUpdates = true)
    {
        // Writes the settings file itself, so the window reads these values when it is made.
        auto s = OpenSettingsFileW(services.Settings().wsIniFile);
        s->WriteString(QStringLiteral("Main"), QStringLiteral("UpdateServer"), server.Base());
        s->WriteBool(QStringLiteral("Main"), QStringLiteral("CheckForUpdates"), checkForUpdates);
        s->WriteBool(QStringLiteral("Main"), QStringLiteral("CheckVersionBackground"), true);
        s->WriteBool(QStringLiteral("Main"), QStringLiteral("ShowHelpOnStart"), false);
        s->WriteInteger(QStringLiteral("Main"), QStringLiteral("PeriodCheckVersion"), 7);
        // Install day 40000; the tests later require the last-check date to have moved past it.
        s->WriteInteger(QStringLiteral("Main"), QStringLiteral("DateInstall"), 40000);
        // A zero date leaves the key out altogether, so a check is due.
        if (dateLastCheck > 0)
            s->WriteFloat(QStringLiteral("Main"), QStringLiteral("DateLastCheckVersion"), dateLastCheck);
        // The file must be written to disk, or the window would start without these keys.
        ASSERT_TRUE(s->UpdateFile());
    }
    /// The window made, the connection reported as there, shown until its first idle work ran.
    std::unique_ptr<TCVN_main> StartWindow()
    {
        auto main = MakeMainWindow(services);
        // Reports the connection as configured and on the LAN, so the idle-time check is not
        // skipped as offline.
        ProcAgentContext(services).ConnectedState = [] { return std::uint8_t(INET_STATE_CONFIGURED | INET_STATE_LAN); };
        main->resize(700, 500);
        main->show();
        EXPECT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
        return main;
    }
    // Counts only requests whose target begins with the check path; other targets on the server
    // are ignored.
    static int CheckRequests(const TTestHttpServer& s)
    {
        int n = 0;
        for (const QByteArray& t : s.Targets())
            n += t.startsWith(kUpdateCheckPath) ? 1 : 0;
        return n;
    }

    TTestHttpServer server;
};

TEST_F(ShellServicesTest, ServiceObjectsAreSharedWithTheProceduresAndFreedAtTheEnd)
{
    // The window is only made, not shown: the shared objects exist from construction.
    auto main = MakeMainWindow(services);
    ASSERT_FALSE(services.Shell().bStartAborted);
    ASSERT_NE(CheckUpdate(services), nullptr);
    const TProcAgentContext& c = ProcAgentContext(services);
    EXPECT_EQ(ProcAgentSettings(services), services.Settings().MainSettings.get());
    EXPECT_EQ(ProcAgentLang(services), services.Language().Lang.get());
    EXPECT_EQ(c.hMainWnd, WndHandle(main.get()));
    EXPECT_EQ(ProcAgentOwner(services), WndHandle(main.get()));
    EXPECT_EQ(c.ProgramDir, services.Shell().wsExeDir);
    EXPECT_EQ(c.ExeFile, GetRunningProgramFileW());
    EXPECT_FALSE(c.TempDir.isEmpty());
    EXPECT_TRUE(bool(c.OpenURL));
    // The checker and the request carry the program's own version.
    EXPECT_EQ(QString::number(CheckUpdate(services)->iVerMajor), services.Shell().wsVerMajor);
    EXPECT_EQ(QString::number(CheckUpdate(services)->iVerMinor), services.Shell().wsVerMinor);
    EXPECT_EQ(UpdateFlow(services).iVerBuild, CheckUpdate(services)->iVerBuild);
    // The support row of the about box and the agent read the same objects.
    EXPECT_EQ(AgentExePath(services), services.Shell().wsExeDir + QStringLiteral("cvngent64.exe"));

    // Destroying the window clears every shared pointer and the link opener, so procedures called
    // later see null.
    main.reset();
    EXPECT_EQ(CheckUpdate(services), nullptr);
    EXPECT_EQ(ProcAgentSettings(services), nullptr);
    EXPECT_EQ(ProcAgentLang(services), nullptr);
    EXPECT_EQ(ProcAgentContext(services).hMainWnd, TWindowHandle(0));
    EXPECT_FALSE(bool(ProcAgentContext(services).OpenURL));
}

TEST_F(ShellServicesTest, TheHelpMenuOpensTheAboutBox)
{
    // Update checks switched off, so no check runs while the box is up.
    WriteUpdateSettings(0, false);
    auto main = StartWindow();
    ASSERT_TRUE(main->MenuItemAbout()->isVisible());
    ASSERT_TRUE(main->MenuItemCheckUpdates()->isVisible());
    ASSERT_TRUE(main->MenuItemSupport()->isVisible());
    ASSERT_TRUE(main->MenuItemWebsite()->isVisible());

    // The box is modal: look at it while it is up, picture it, then close it as the user would.
    QString product, version, supportCaption, siteCaption;
    bool iconShown = false;
    QImage picture;
    bool wasModal = false;
    // The box is modal, so it can only be looked at from inside this script, which closes it when
    // done.
    const TDialogScript previous = SetDialogScript([&](QDialog& box) {
        wasModal = box.isModal() && box.isVisible();
        auto* about = dynamic_cast<TAboutGRDBox*>(&box);
        if (about) {
            product = about->ProductName->text();
            version = about->Version->text();
            siteCaption = about->PreComment[0]->text();
            supportCaption = about->PreComment[1]->text();
            // The icon must be visible and 48 pixels wide.
            iconShown = about->PaintBoxIcon->isVisible() && about->PaintBoxIcon->width() == 48;
            picture = about->grab().toImage();
        }
        box.close();
    });
    main->MenuItemAbout()->trigger();
    SetDialogScript(previous);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(product, QStringLiteral("Corvenna"));
    EXPECT_EQ(version, main->AboutVersionText());
    EXPECT_TRUE(version.contains(QStringLiteral(" build ")));
    // The captions come from the language without their accelerator marks.
    EXPECT_EQ(supportCaption, QStringLiteral("Support:"));
    EXPECT_FALSE(siteCaption.contains(u'&'));
    EXPECT_TRUE(siteCaption.endsWith(u':'));
    EXPECT_TRUE(iconShown);
    ASSERT_FALSE(picture.isNull());
    picture.save(QDir::temp().filePath(QStringLiteral("corvenna-about-test.png")));
    // The top left holds the program icon: not the plain gradient there.
    bool iconPixels = false;
    // Scans x and y from 4 to 49. The gradient ends in peach, with red 255 and blue about 0xE3, a
    // difference near 28 and a value of 255, so it fails both tests; only an icon pixel can pass.
    for (int y = 4; y < 50 && !iconPixels; ++y) {
        for (int x = 4; x < 50 && !iconPixels; ++x) {
            const QColor px = picture.pixelColor(x, y);
            iconPixels = std::abs(px.red() - px.blue()) > 40 || px.value() < 120;
        }
    }
    EXPECT_TRUE(iconPixels) << "no icon in the about box";

    // With the trace on the version row says so.
    services.Shell().bDebugLog = true;
    procagent_SetDebugLog(true);
    QByteArray versionRow;
    // The hook receives the dialog's data, so the version text with the trace on can be read from
    // slot 1.
    main->AboutBoxHook = [&](TAboutGRDBoxDlg& dlg) { versionRow = dlg.Labels[1].text; };
    main->MenuItemAbout()->trigger();
    EXPECT_TRUE(versionRow.endsWith(" (DEBUG LOG)")) << versionRow.constData();
    services.Shell().bDebugLog = false;
    // Both debug flags go back off so later tests see plain version text.
    procagent_SetDebugLog(false);
}

TEST_F(ShellServicesTest, TheFirstIdleMomentChecksForUpdatesWhenDue)
{
    // No last-check date, so the check is due at the first idle moment.
    WriteUpdateSettings(0);
    auto main = StartWindow();
    // Waits for exactly one request and for the flow to report that the check is no longer
    // running.
    ASSERT_TRUE(WaitUntil([&] { return CheckRequests(server) == 1 && !UpdateFlow(services).ChckVerStarted; }));
    EXPECT_TRUE(UpdateFlow(services).bAutoCheckUpdate);
    // The check stores the current day, which is past the install day 40000.
    EXPECT_GT(CheckVerSettings(services).DateLastCheckVersion, 40000.0);
    EXPECT_TRUE(main->MenuItemCheckUpdates()->isEnabled());
    // A background check that found nothing new says nothing.
    for (const TMsgBoxRequest& r : Answers().Requests()) {
        // None of these language texts may appear; only the first 10 characters of text 36 are
        // matched.
        EXPECT_FALSE(r.Text.contains(LangM(services, 37)) || r.Text.contains(LangM(services, 62)) ||
                     r.Text.contains(LangM(services, 36).left(10)))
            << "the update check showed: " << r.Text.toStdString();
    }
    // The date of the check is in the settings file for the next start.
    main.reset();
    auto s = OpenSettingsFileW(services.Settings().wsIniFile);
    EXPECT_GT(s->ReadFloat(QStringLiteral("Main"), QStringLiteral("DateLastCheckVersion"), 0), 40000.0);
}

TEST_F(ShellServicesTest, NoCheckWhenItIsNotDueOrSwitchedOff)
{
    // Days as a floating-point number; today - 0.01 is well within the 7-day period, so that case
    // is not due.
    const double today = ToDayNumber(QDateTime::currentDateTime());
    struct Case
    {
        const char* name;
        double lastCheck;
        bool on;
        bool connected;
    };
    for (const Case& k : {Case{"checked today", today - 0.01, true, true}, Case{"switched off", 0, false, true},
                          Case{"no connection", 0, true, false}}) {
        SCOPED_TRACE(k.name);
        CheckVerSettings(services) = TCheckVerSettings{};
        WriteUpdateSettings(k.lastCheck, k.on);
        auto main = MakeMainWindow(services);
        if (k.connected)
            ProcAgentContext(services).ConnectedState = [] { return std::uint8_t(INET_STATE_LAN); };
        else
            ProcAgentContext(services).ConnectedState = [] { return std::uint8_t(INET_STATE_NO_CONNECTION); };
        main->show();
        ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
        // Pumps events a little longer after idle, so a check started late would still be seen.
        Pump(20);
        EXPECT_FALSE(UpdateFlow(services).ChckVerStarted);
        EXPECT_EQ(CheckRequests(server), 0);
        EXPECT_TRUE(main->MenuItemCheckUpdates()->isEnabled());
        main.reset();
        // Deletes the settings file so the next case starts from its own keys only.
        QFile::remove(WinPathToHostPath(services.Settings().wsIniFile));
    }
}

TEST_F(ShellServicesTest, NoCloseWhileACheckRunsAndTheEndStopsIt)
{
    // An answer whose read stalls, so the check is still running when close is tried.
    server.Route(kUpdateCheckPath, THttpAnswer{200, "<html><!--CVN_version99.0.0.0--> and more", true});
    WriteUpdateSettings(0);
    auto main = StartWindow();
    ASSERT_TRUE(WaitUntil([&] { return CheckRequests(server) == 1; }));
    ASSERT_TRUE(procagent_UpdateCheckRunning(services));
    EXPECT_FALSE(main->MenuItemCheckUpdates()->isEnabled());
    // The check runs: the window stays.
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    // The menu command does nothing meanwhile.
    main->miCheckUpdatesClick();
    Pump();
    // The menu command started no second request.
    EXPECT_EQ(CheckRequests(server), 1);
    // Destruction stops the stalled read and joins its thread without waiting for its time-out.
    QElapsedTimer t;
    t.start();
    main.reset();
    // Destruction must finish well within 5 s, so it does not wait for the stalled read's
    // time-out.
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(CheckUpdate(services), nullptr);
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(ShellTest, OneExceptionCatcherFromCreationToDestruction)
{
    // The handler must come from the window, not from start-up, so it can be checked to come and
    // go with the window.
    ASSERT_EQ(TraceHandler(), nullptr) << "the machine's start-up made no trace handler of its own";
    const std::terminate_handler before = std::get_terminate();
    auto main = MakeMainWindow(services);
    TPelloryHandler* handler = TraceHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE(handler->bCatchExceptions);
    // Making the window installs its own terminate handler; destruction must put the earlier one
    // back.
    EXPECT_NE(std::get_terminate(), before) << "exceptions nobody catches reach the bug report";
    // The debug keys switch that one handler's trace.
    QKeyEvent on(QEvent::KeyPress, Qt::Key_F10, Qt::ControlModifier);
    QApplication::sendEvent(main.get(), &on);
    EXPECT_TRUE(TraceEnabled());
    EXPECT_EQ(TraceHandler(), handler);
    QKeyEvent off(QEvent::KeyPress, Qt::Key_F8, Qt::ControlModifier);
    QApplication::sendEvent(main.get(), &off);
    EXPECT_FALSE(TraceEnabled());
    main.reset();
    EXPECT_EQ(TraceHandler(), nullptr);
    EXPECT_EQ(std::get_terminate(), before);
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(ShellTest, ARunningAgentIsToldToReloadWhenTheWindowCloses)
{
    // The vector is guarded because it is written from the IPC callback and read by the test.
    std::mutex lock;
    std::vector<std::pair<std::uint32_t, QByteArray>> messages;
    TLocalIpcServer agent(QString::fromLatin1(AgentIPCServerId), [&](std::uint32_t type, const QByteArray& data) {
        std::lock_guard guard(lock);
        messages.emplace_back(type, data);
    });
    ASSERT_TRUE(agent.Listen());
    // The "no agent" case runs first; since messages is never cleared, it must see the list still
    // empty.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "agent runs" : "no agent");
        // The agent counts as running while its named mutex exists; with no mutex the window sends
        // nothing.
        TMutexHandle mutex = running ? CreateMutexSecurityW(AgentMutexName) : TMutexHandle{};
        auto main = MakeMainWindow(services);
        main->show();
        ASSERT_TRUE(WaitUntil([&] { return main->IdleDone(); }));
        main->close();
        main.reset();
        // The mutex is released only after the window is gone, so the window saw the agent as
        // running when it closed.
        if (running)
            ReleaseMutexHandle(mutex);
        // Waits up to 5000 ms for the message when the agent runs; with no agent the condition is
        // true at once.
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::lock_guard guard(lock);
                return !running || !messages.empty();
            },
            5000));
        std::lock_guard guard(lock);
        if (running)
            EXPECT_EQ(messages, (std::vector<std::pair<std::uint32_t, QByteArray>>{{4, QByteArray()}}));
        else
            EXPECT_TRUE(messages.empty());
    }
    // Stops the IPC server before the test ends.
    agent.Stop();
}

} // namespace
} // namespace cvn::test
