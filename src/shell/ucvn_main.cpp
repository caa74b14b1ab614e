#include "shell/ucvn_main.h"

#include "controls/uThemeDll.h"
#include "foundation/Fileman.h"
#include "foundation/Win7TaskBarListComp.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/gui/uWordWrapLabel.h"
#include "foundation/lang.h"
#include "foundation/twocopies.h"
#include "foundation/uFolders.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uProcLaunch.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "pagekit/uCmdSwitches.h"
#include "pagekit/uLastRun.h"
#include "pagekit/uProcIni.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "shell/ABOUTGRD.h"
#include "shell/chkupd.h"
#include "shell/uFormCVNSettings.h"
#include "shell/uProcAgent.h"
#include "shell/uProcMainMigrate.h"
#include "shell/uProcMainShell.h"
#include "shell/uShellState.h"
#include "shell/uSplash.h"
#include "shell/ucvn.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace cvn {

namespace {

using enum TPageType;
using enum TFrameAction;

void Step(TCvnServices& services, const char* name)
{
    TraceMsg(name);
    if (const auto& hook = services.Shell().Hooks.ShellStepHook)
        hook(name);
}

} // namespace

bool PageIsBuilt(TCvnServices& services, TPageType page)
{
    return services.Pages().Has(page);
}

QRect MainWindowPlace(const QRect& window, const QMargins& frame, const QRect& work, bool storedPlace)
{
    if (work.isEmpty())
        return window;
    // The frame around the window lies within the area too.
    const QRect room = work.marginsRemoved(frame);
    QRect r(window.topLeft(), window.size().boundedTo(room.size().expandedTo(QSize(1, 1))));
    if (!storedPlace) {
        r.moveTopLeft(
            QPoint(room.left() + (room.width() - r.width()) / 2, room.top() + (room.height() - r.height()) / 2));
        return r;
    }
    return procini_FitFrameToWork(r, room, false, QSize());
}

TCVN_main* MainForm(TCvnServices& services) noexcept
{
    return static_cast<TCVN_main*>(ShellState(services).MainForm.data());
}

// ---- life cycle -------------------------------------------------------------------------------

TCVN_main::TCVN_main(TCvnServices& services, QWidget* parent) : QWidget(parent), m_services(&services)
{
    setObjectName(QStringLiteral("CVN_main"));
    m_slots.resize(std::size_t(kPageTypeCount));
    // The design size; where it opens is chosen when the stored placement is read (LoadIni).
    resize(850, 580);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    m_client->installEventFilter(this);
    layout->addWidget(m_client, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("MachineStatus"));
    m_status->setContentsMargins(6, 2, 6, 2);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Its text quotes files of the machine (paths, the titles of queued restores): never markup.
    m_status->setTextFormat(Qt::PlainText);
    // A long reason (a Wine server holds the machine) wraps instead of widening the window.
    m_status->setWordWrap(true);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setStyleSheet(QStringLiteral("QLabel { background: #eef1f5; border-top: 1px solid #c8ccd2; }"));
    layout->addWidget(m_status);

    m_menuHelp = new QMenu(this);
    m_menuHelp->setObjectName(QStringLiteral("PMenuHelp"));
    m_miHelpIndex = m_menuHelp->addAction(QStringLiteral("Help"), this, [&services] {
        procagent_ShowHelp(services, MainForm(services) ? MainForm(services)->CurrentHelpContext() : 0, 0, 0);
    });
    m_miAbout =
        m_menuHelp->addAction(QStringLiteral("About"), this, [this] { RunGuarded([this] { ShowAboutBox(); }); });
    m_menuHelp->addSeparator();
    m_miSupport = m_menuHelp->addAction(QStringLiteral("Support"), this, [&services] {
        const QStringList args{services.Shell().wsExeDir + QStringLiteral("pellory.ini"),
                               services.Language().Lang ? services.Language().Lang->LangFile : QString()};
        const QString program = services.Shell().wsExeDir + QStringLiteral("pellory64.exe");
        if (!FileExistsW(program)) {
            // Nothing to start: said plainly, with the address that helps instead.
            procagent_MsgDlg(services,
                             FormatWinW(LangM(services, kSupportToolNotBuiltText),
                                        {QStringLiteral("pellory64.exe"), QString::fromUtf16(kSupportAddress)}),
                             MB_ICONINFORMATION, 0);
            return;
        }
        if (!RunProcessW(program, args, false, TProcessWait{}))
            procagent_MsgDlg(services, FormatWinW(LangM(services, 1), {program}), MB_ICONERROR, 0);
    });
    m_miCheckUpdates = m_menuHelp->addAction(QStringLiteral("Update"), this,
                                             [this] { RunGuarded([this] { miCheckUpdatesClick(); }); });
    m_miWebsite = m_menuHelp->addAction(QStringLiteral("Website"), this, [&services] {
        (void)procagent_OpenURL(services, QString::fromUtf16(kWebSiteUrl));
    });
    m_menuHelp->addSeparator();
    m_miExit = m_menuHelp->addAction(QStringLiteral("Exit"), this, [this] { close(); });
    // Shown once the captions are set.
    m_miSupport->setVisible(false);
    m_miCheckUpdates->setVisible(false);
    m_miWebsite->setVisible(false);

    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(200);
    connect(m_idleTimer, &QTimer::timeout, this, &TCVN_main::OnIdle);

    ShellState(services).MainForm = this;
    // No tool tip of the program runs past the screen's edges.
    InstallToolTipFitter();
    // Every dialog and message box that closes gives the focus back to this window.
    qApp->installEventFilter(this);
    FormCreate();
}

TCVN_main::~TCVN_main()
{
    TCvnServices& services = Services();
    FormDestroy();
    if (ShellState(services).MainForm == this)
        ShellState(services).MainForm = nullptr;
}

void TCVN_main::RunStep(const char* name, const std::function<void()>& fn)
{
    TCvnServices& services = Services();
    // A failing step must not stop the ones after it: the page is destroyed and the global
    // objects are freed whatever happened before.
    RunGuarded([&] {
        Step(services, name);
        fn();
    });
}

void TCVN_main::FormCreate()
{
    TCvnServices& services = Services();
    m_closeAccepted = false;
    Step(services, "InitExcptCatcher");
    procagent_InitExcptCatcher(services, this, std::bind_front(&TCVN_main::Debug_OnYesButtonClicked, this),
                               std::bind_front(&TCVN_main::Debug_OnOkButtonClicked, this), nullptr);
    // Traced from here on: the trace handler exists only once the catcher is installed.
    TTraceScope trace("TCVN_main.FormCreate");
    services.Shell().hMainWnd = this;
    procmain_Init();
    if (services.Shell().bUninstallRun) {
        // The uninstall run: the window is never shown.
        procmain_UninstallRun(services, [&services](bool& Continue) { ProcBeforeUninstall(services, Continue); });
        services.Shell().bTerminate = true;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    if (services.Shell().bStartAborted)
        return;
    Step(services, "CopyOldSettings");
    if (services.Settings().MainSettings) {
        services.Settings().MainSettings->EnsureLoaded();
        procmain_MigrateOldSettings(services);
    }
    Step(services, "LoadIcons");
    procmain_LoadIcons(services);
    setWindowIcon(services.Shell().hProgIcon);
    m_miHelpIndex->setEnabled(!services.Shell().wsHelpFile.isEmpty());
    m_idleDone = false;
    QApplication::setApplicationDisplayName(QString());
    setWindowTitle(services.Shell().wsProgTitle);
    Step(services, "UninstallMark");
    procmain_WriteUninstallRunMark(services, false);
    Step(services, "LoadIni");
    LoadIni();
    Step(services, "SetLangCaptions");
    SetLangCaptions();
    Step(services, "SaveDefLang");
    if (services.Language().Lang && services.Settings().MainSettings) {
        QString file = QStringLiteral("english.lan");
        procagent_LoadIniDefLang(services, file);
        // The language object keeps the file's name only: it puts its folder in front itself.
        if (FileExistsW(services.Language().Lang->wsPathToLangFiles() + ExtractFileNameW(file)))
            services.Language().Lang->SaveDefLang(ExtractFileNameW(file));
    }
    Step(services, "CheckCrash");
    procmain_CheckCrash(services, QString());
    UpdateCaption();
    // The update checker hands every reply to the update flow, which may start the download of
    // new exclusion definitions.
    if (CheckUpdate(services)) {
        CheckUpdate(services)->OnReceived = [this, &services](TCheckUpdate* sender, bool& skipActions) {
            if (sender)
                ChckUpdProcessReceivedStr(services, *sender, skipActions,
                                          [this](TCheckUpdate* s) { OnEndDownloadExclFile(s); });
        };
    }
}

void TCVN_main::Debug_OnYesButtonClicked(TPelloryHandler&)
{
    TTraceScope trace("TCVN_main.Debug_OnYesButtonClicked");
    procagent_OpenDumpFile(Services());
}

void TCVN_main::Debug_OnOkButtonClicked(TPelloryHandler&)
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.Debug_OnOkButtonClicked");
    // Only the first error of a run switches the log on by itself; a log that is on already, or
    // one the user switched off after that, stays as it is.
    if (m_debugLogAutoEnabled)
        return;
    m_debugLogAutoEnabled = true;
    if (TraceEnabled() && services.Shell().bDebugLog)
        return;
    services.Shell().bDebugLog = true;
    procagent_SetDebugLog(true);
    TraceMsg("*** Log is automatically enabled because an exception just appeared ***");
    UpdateCaption();
}

void TCVN_main::OnEndCheckUpdate(TCheckUpdate* sender)
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.OnEndCheckUpdate");
    RunGuarded([&services, sender] {
        if (sender)
            procagent_EndCheckUpdate(services, *sender);
    });
    m_miCheckUpdates->setEnabled(true);
}

void TCVN_main::OnEndDownloadExclFile(TCheckUpdate* sender)
{
    TCvnServices& services = Services();
    RunGuarded([&services, sender] { cvn::OnEndDownloadExclFile(services, sender); });
}

void TCVN_main::miCheckUpdatesClick()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.miCheckUpdatesClick");
    if (!CheckUpdate(services))
        return;
    m_miCheckUpdates->setEnabled(false);
    UpdateFlow(services).bAutoCheckUpdate = false;
    procagent_StartCheckUpdate(services, *CheckUpdate(services), [this](TCheckUpdate* s) { OnEndCheckUpdate(s); });
    // A check that did not start (one still runs) ends through the running one's end event.
    if (!UpdateFlow(services).ChckVerStarted)
        m_miCheckUpdates->setEnabled(true);
}

bool TCVN_main::StartAutoUpdateCheck()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.StartAutoUpdateCheck");
    if (!CheckUpdate(services) || !CheckVerSettings(services).CheckForUpdates || !IsDateOfVersionCheck(services) ||
        !procagent_IsInternetConnectionActive(services))
        return false;
    m_miCheckUpdates->setEnabled(false);
    UpdateFlow(services).bAutoCheckUpdate = true;
    const TCheckEvent onEnd = [this](TCheckUpdate* s) { OnEndCheckUpdate(s); };
    if (CheckVerSettings(services).CheckVersionBackground)
        StartConnectionVerCheck(services, *CheckUpdate(services), onEnd);
    else
        procagent_StartCheckUpdatesMessage(services, *CheckUpdate(services), onEnd);
    if (!UpdateFlow(services).ChckVerStarted)
        m_miCheckUpdates->setEnabled(true);
    return true;
}

QString TCVN_main::AboutVersionText() const
{
    TCvnServices& services = Services();
    return services.Shell().wsVerMajor + QLatin1Char('.') + services.Shell().wsVerMinor + QLatin1Char('.') +
           services.Shell().wsVerRelease + QStringLiteral(" build ") + services.Shell().wsVerBuild;
}

void TCVN_main::ShowAboutBox()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.ShowAboutBox");
    TAboutGRDBoxDlg dlg(services, this);
    FillProgramAboutBox(dlg, services.Shell().hProgIcon, AboutVersionText(),
                        TraceEnabled() && services.Shell().bDebugLog, LangI(services, 57), LangI(services, 158));
    dlg.OpenLink = [&services](const QString& link) { return procagent_OpenURL(services, link); };
    if (AboutBoxHook) {
        AboutBoxHook(dlg);
        return;
    }
    dlg.Execute();
}

void TCVN_main::procmain_Init()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.procmain_Init");
    Step(services, "procagent_Init");
    // The start-up made the services before the window: the window binds itself to them and
    // leaves them to the start-up.
    procagent_BindOwner(services, this);
    services.Shell().bUninstallRun = services.Shell().bUninstallRun || ReadCmdSwitches().bUninstall;
    services.Shell().bStartAborted = services.Shell().bUninstallRun;
    if (services.Shell().bUninstallRun)
        return;
    TwoCopiesRunningText = LangM(services, 89);
    TwoCopiesRunAnywayText = LangM(services, 90);
    Step(services, "InstanceMutex");
    TraceMsg("before twocopies.TerminateThisInstanceW()");
    if (TerminateThisInstanceW(WndHandle(this), services.Shell().wsProgTitle, QStringLiteral("Corvenna"), true)) {
        services.Shell().bStartAborted = true;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    Step(services, "GlobalMutex");
    if (!DoesMutexExistW(QStringLiteral("Global\\Corvenna")))
        m_globalMutex = CreateMutexSecurityW(QStringLiteral("Global\\Corvenna"));
    Step(services, "TempTest");
    const QString temp = GetTempDirW();
    if (!IsFolderWritableW(temp)) {
        procagent_MsgDlg(services,
                         QStringLiteral("Temporary folder \"%1\" is not accessible. Please be sure you can create "
                                        "files there.")
                             .arg(temp),
                         MB_ICONERROR, 0);
        services.Shell().bStartAborted = true;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    services.Settings().wsSettingsDir = ExtractFilePathW(services.Settings().wsIniFile);
    Step(services, "TaskBarList");
    if (services.Shell().TaskBarList)
        services.Shell().TaskBarList->SetHandle(WndHandle(this));
    Step(services, "ExclSettings");
    procmain_SetFormatSettings();
    services.Shell().bTranslateMode = ReadCmdSwitches().bTranslate;
}

void TCVN_main::showEvent(QShowEvent* e)
{
    TCvnServices& services = Services();
    QWidget::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    // Its first exposure tells whether the window system carried out a maximised state.
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
    RunGuarded([this] { FormShow(); });
    if (services.Shell().MainWindowShownHook)
        services.Shell().MainWindowShownHook();
}

void TCVN_main::FormShow()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.FormShow");
    const TCmdSwitches sw = ReadCmdSwitches();
    m_currentPage = services.Pages().StartPage(GetCommandLineTextW());
    services.Shell().iDpi = GetWindowDpi(WndHandle(this));
    services.Shell().iDpiPrev = iDpi(services);
    procmain_SetDpiSizes(services);
    ShowChildForm(m_currentPage);
    if (sw.bShowSettings)
        BtnSettingsClick(this);
    m_idleTimer->start();
    QTimer::singleShot(0, this, &TCVN_main::OnIdle);
}

void TCVN_main::OnIdle()
{
    TCvnServices& services = Services();
    RunGuarded([this, &services] {
        if (services.Shell().bRestartAfterUpdate || services.Shell().bTerminate) {
            m_idleTimer->stop();
            close();
            QCoreApplication::quit();
            return;
        }
        if (m_idleDone)
            return;
        m_idleDone = true;
        FirstIdleWork();
    });
}

void TCVN_main::FirstIdleWork()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.FirstIdleWork");
    // A hive that did not load makes the machine read-only: the user hears which file and line at
    // once. Without system.reg the registry cannot tell the Windows version, so nothing is asked
    // about it.
    const bool machineOpen = TMachine::HasCurrent();
    const QString unreadable = machineOpen ? TMachine::Current().Registry().LoadError().trimmed() : QString();
    if (!unreadable.isEmpty())
        procagent_MsgDlg(
            services,
            FormatWinW(LangM(services, 1502), {QStringLiteral("\r\n\r\n") + unreadable + QStringLiteral("\r\n\r\n")}),
            MB_ICONWARNING, 0);
    using enum TWinVersionId;
    const bool versionKnown =
        !machineOpen || (unreadable.isEmpty() && TMachine::Current().Registry().MachineHiveLoaded());
    if (versionKnown && (WinVersionId == wvUnknown || WinVersionId == wv98 || WinVersionId == wvME)) {
        if (procagent_MsgDlg(services, LangM(services, 135) + QStringLiteral("\r\n\r\n") + LangM(services, 136),
                             MB_ICONWARNING | MB_YESNO, 0) == IDYES)
            (void)procagent_OpenURL(services, QString::fromUtf16(kWebSiteUrl)); // says so itself when it fails
    }
    if (!services.Settings().MainSettings)
        return;
    if (services.Shell().bAutoScan) {
        ShellState(services).bShowHelpOnStart = false;
        return;
    }
    bool showAdmin = ShellState(services).bShowAdminNotify;
    if (WinMajorVersion < 6) {
        if (showAdmin && !UserIsAdmin) {
            bool checked = showAdmin;
            MessageDlgUsrCheckBoxW(LangM(services, 102) + QStringLiteral("\r\n\r\n") + LangM(services, 81),
                                   LangI(services, 333), mtUsrWarning, TUsrMsgDlgBtns{TUsrMsgDlgBtn::mbuOK}, 0,
                                   checked);
            showAdmin = checked;
        }
    } else {
        const bool started = ElevateAdminDialogStartup(services, showAdmin, {});
        ShellState(services).bShowAdminNotify = showAdmin;
        if (started) {
            services.Shell().bTerminate = true;
            close();
            QCoreApplication::quit();
            return;
        }
    }
    ShellState(services).bShowAdminNotify = showAdmin;
    if (ShellState(services).bShowHelpOnStart) {
        ShellState(services).bShowHelpOnStart = false;
        procmain_SaveSettings(services, *services.Settings().MainSettings);
        services.Settings().MainSettings->UpdateFile();
        procagent_ShowHelp(services, 1300, 0, 0);
    }
    StartAutoUpdateCheck();
}

bool ElevateAdminDialogStartup(TCvnServices& services, bool& showFlag, const QStringList& params)
{
    if (!showFlag || !IsWinNT || WinMajorVersion <= 5)
        return false;
    if (UserIsAdmin)
        return false;
    bool checked = showFlag;
    TraceMsg("Before showing restart dialog");
    const int answer = MessageDlgUsrCheckBoxW(LangM(services, 101) + QStringLiteral("\r\n\r\n") + LangM(services, 102) +
                                                  QStringLiteral("\r\n\r\n") + LangM(services, 81),
                                              LangI(services, 333), mtUsrConfirmation,
                                              TUsrMsgDlgBtns{TUsrMsgDlgBtn::mbuYes, TUsrMsgDlgBtn::mbuNo}, 0, checked);
    showFlag = checked;
    if (answer != int(TUsrMsgDlgBtn::mbuYes))
        return false;
    // Every argument goes over whole, quotes and blanks included.
    QStringList args = params;
    if (args.isEmpty())
        args = QCoreApplication::arguments().mid(1);
    return ShellExecExW(WndHandle(services.Shell().hMainWnd), QStringLiteral("open"),
                        services.Shell().wsExeDir + QStringLiteral("CVN_start.exe"), args, false, TProcessWait{});
}

void TCVN_main::closeEvent(QCloseEvent* e)
{
    if (m_pageChange) {
        // The page being shown is still sliding in: close once that has ended.
        m_closeAfterPageChange = true;
        e->ignore();
        return;
    }
    // A close query that fails (a page raising in its answer) refuses this close and leaves the
    // window able to close later.
    bool canClose = false;
    bool answered = false;
    RunGuarded([&] {
        FormCloseQuery(canClose);
        answered = true;
    });
    if (!answered) {
        m_closeAccepted = false;
        canClose = false;
    }
    if (!canClose) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

void TCVN_main::FormCloseQuery(bool& canClose)
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.FormCloseQuery");
    if (m_closeAccepted) {
        canClose = false;
        return;
    }
    canClose = !procagent_UpdateCheckRunning(services);
    if (canClose)
        canClose = DoPageAction(m_currentPage, faCloseQuery);
    if (canClose)
        m_closeAccepted = true;
}

void TCVN_main::FormClose()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.FormClose");
    hide();
    m_idleTimer->stop();
    RunStep("SaveIni", [this] { SaveIni(); });
    RunStep("ReloadAgent", [] { ReloadAgent(); });
    RunStep("RefreshBackupFolderShortcut", [&services] {
        QString undo = UndoFolderOfScanPage(services.Settings().MainSettings.get());
        procmain_SetInitBackupPath(services, undo);
        procmain_RefreshBackupFolderShortcut(services, undo);
    });
    RunStep("DestroyPage", [this] { DestroyActivePage(); });
}

void TCVN_main::FormDestroy()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.FormDestroy");
    if (m_destroyed)
        return;
    m_destroyed = true;
    // A page that is still there (the window was never closed) goes first.
    RunGuarded([this] { DestroyActivePage(); });
    if (!services.Shell().bStartAborted)
        RunStep("FreeIcons", [&services] { procmain_FreeIcons(services); });
    procmain_Destroy();
    RunStep("CloseCheckCrash", [] { procmain_CloseCheckCrash(); });
    RunStep("FreeExcptCatcher", [&services] { procagent_FreeExcptCatcher(services); });
    if (!services.Shell().bStartAborted)
        CloseSplash(services);
    services.Shell().hMainWnd = nullptr;
}

void procmain_LoadSettings(TCvnServices& services, TNTSettingsStorageW& storage)
{
    TTraceScope trace("procmain_LoadSettings");
    const QString main = QStringLiteral("Main");
    procagent_LoadIniExcptSettings(services, storage);
    TShellState& state = ShellState(services);
    state.bShowHelpOnStart = storage.ReadBool(main, QStringLiteral("ShowHelpOnStart"), true);
    state.bShowAdminNotify = storage.ReadBool(main, QStringLiteral("ShowAdminNotify"), true);
    state.bShowSplashScreen = storage.ReadBool(main, QStringLiteral("ShowSplashScreen"), true);
    state.SplashParams.DelayMs = storage.ReadInteger(main, QStringLiteral("SplashDelayOnStart"), 2500);
    state.SplashParams.Style = storage.ReadInteger(main, QStringLiteral("SplashFormStyle"), 3);
    state.SplashParams.Border = !storage.ReadBool(main, QStringLiteral("SplashBorderNone"), true);
}

void procmain_SaveSettings(TCvnServices& services, TNTSettingsStorageW& storage)
{
    TTraceScope trace("procmain_SaveSettings");
    // "Version" and "ProgPath" tell the next version where these settings came from.
    const QString main = QStringLiteral("Main");
    storage.WriteString(main, QStringLiteral("Version"),
                        services.Shell().wsVerMajorMinor + QLatin1Char('.') + services.Shell().wsVerRelease +
                            QLatin1Char('.') + services.Shell().wsVerBuild);
    storage.WriteString(main, QStringLiteral("ProgPath"), services.Shell().wsExeDir);
    const TShellState& state = ShellState(services);
    storage.WriteBool(main, QStringLiteral("ShowHelpOnStart"), state.bShowHelpOnStart);
    storage.WriteBool(main, QStringLiteral("ShowAdminNotify"), state.bShowAdminNotify);
    storage.WriteBool(main, QStringLiteral("ShowSplashScreen"), state.bShowSplashScreen);
    storage.WriteInteger(main, QStringLiteral("DateInstall"), CheckVerSettings(services).DateInstall);
}

void TCVN_main::procmain_Destroy()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.procmain_Destroy");
    if (!services.Shell().bStartAborted) {
        RunStep("SaveSettings", [&services] {
            if (!services.Settings().MainSettings)
                return;
            procmain_SaveSettings(services, *services.Settings().MainSettings);
            services.Settings().MainSettings->UpdateFile();
        });
        // The task bar and the exclusions stay for the start-up to free: the steps only mark
        // the place in the sequence.
        RunStep("FreeTaskBarList", [] {});
        RunStep("FreeExclSettings", [] {});
    }
    // Services of the program's start-up stay for it to free; the window only unbinds itself.
    RunStep("procagent_Destroy", [&services] {
        // The update checker stays too: its reads stop, and its events, bound to this window, go
        // with it.
        if (TCheckUpdate* checker = CheckUpdate(services).get()) {
            checker->StopAndWait();
            checker->OnReceived = nullptr;
            checker->OnEndCheck = nullptr;
            checker->OnEndDownload = nullptr;
        }
        procagent_BindOwner(services, nullptr);
    });
    RunStep("ReleaseGlobalMutex", [this] { ReleaseMutexHandle(m_globalMutex); });
    ReleaseInstanceMutex();
}

// ---- settings and captions ------------------------------------------------------------------

void TCVN_main::LoadIni()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.LoadIni");
    if (!services.Settings().MainSettings)
        return;
    services.Settings().MainSettings->EnsureLoaded();
    procmain_LoadSettings(services, *services.Settings().MainSettings);
    TNTSettingsStorageW& ms = *services.Settings().MainSettings;
    const bool storedPlace = ms.ValueExists(QStringLiteral("Main"), QStringLiteral("FormLeft")) &&
                             ms.ValueExists(QStringLiteral("Main"), QStringLiteral("FormTop"));
    procini_LoadIniForm(ms, *this, QStringLiteral("Main"));
    PlaceOnScreen(storedPlace);
    procagent_LoadCheckVerSettings(services, *services.Settings().MainSettings);
    procagent_LoadIniVersionCheckDate(services, *services.Settings().MainSettings);
}

void TCVN_main::SaveIni()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.SaveIni");
    if (!services.Settings().MainSettings)
        return;
    services.Settings().MainSettings->EnsureLoaded();
    procmain_SaveSettings(services, *services.Settings().MainSettings);
    procini_SaveIniForm(*services.Settings().MainSettings, *this, QStringLiteral("Main"));
    services.Settings().MainSettings->UpdateFile();
}

void TCVN_main::SetLangCaptions()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.SetLangCaptions");
    m_miHelpIndex->setText(LangI(services, 47));
    m_miAbout->setText(LangI(services, 48));
    m_miSupport->setText(LangI(services, 158));
    m_miCheckUpdates->setText(LangI(services, 94));
    m_miWebsite->setText(LangI(services, 266));
    m_miExit->setText(LangI(services, 18));
    m_miSupport->setVisible(true);
    m_miCheckUpdates->setVisible(true);
    m_miWebsite->setVisible(true);
}

void TCVN_main::UpdateCaption()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.UpdateCaption");
    services.Shell().wsProgTitle = QString::fromUtf16(kProgTitleFixed);
    if (services.Shell().bTranslateMode)
        services.Shell().wsProgTitle += QStringLiteral(" [translation mode (Ctrl+mouse)]");
    if (services.Shell().bDebugLog)
        services.Shell().wsProgTitle += QStringLiteral(" (DEBUG LOG)");
    setWindowTitle(services.Shell().wsProgTitle);
}

void TCVN_main::SetMachineStatus(const QString& text)
{
    m_status->setText(text);
    m_status->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

QString TCVN_main::MachineStatus() const
{
    return m_status->text();
}

// ---- keys ---------------------------------------------------------------------------------------

void TCVN_main::keyPressEvent(QKeyEvent* e)
{
    bool taken = false;
    RunGuarded([&] { taken = FormShortCut(e->key(), e->modifiers()) || PageKey(e->key(), e->modifiers()); });
    if (taken) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool TCVN_main::FormHelp(std::uint32_t command, std::uintptr_t data, bool& callHelp)
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.FormHelp");
    // The help is shown here; the caller has nothing left to do.
    callHelp = false;
    procagent_ShowHelp(services, CurrentHelpContext(), command, data);
    return true;
}

std::uint32_t TCVN_main::CurrentHelpContext() const
{
    if (const TPageFrame* frame = PageObject(m_currentPage); frame && frame->HelpContext != 0)
        return frame->HelpContext;
    return m_helpContext;
}

bool TCVN_main::PageKey(int key, Qt::KeyboardModifiers mods)
{
    TTraceScope trace("TCVN_main.PageKey");
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A button that does not press itself on Enter (outside a dialog) gets here: pressed.
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (!button || !isAncestorOf(button) || !button->isEnabled() || !button->isVisible())
            return false;
        button->click();
        return true;
    }
    case Qt::Key_F1: {
        bool callHelp = false;
        return FormHelp(0, 0, callHelp);
    }
    default:
        return false;
    }
}

void TCVN_main::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    WndProc(e);
}

void TCVN_main::WndProc(QEvent* e)
{
    // The system's theme change: whether visual styles are in use is read again.
    if (e->type() == QEvent::ThemeChange || e->type() == QEvent::StyleChange)
        RunGuarded([this] { ThemeChanged(); });
}

void TCVN_main::ThemeChanged()
{
    TTraceScope trace("TCVN_main.ThemeChanged");
    UpdateThemesActive();
    update();
    for (QWidget* w : findChildren<QWidget*>())
        w->update();
}

void TCVN_main::ReturnFocusAfterDialog()
{
    TTraceScope trace("TCVN_main.ReturnFocusAfterDialog");
    if (!isVisible() || m_destroyed || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    if (QWidget* active = QApplication::activeWindow(); active && active != this && active->isVisible())
        return; // another window of the program took over (a non-modal one the user chose)
    raise();
    activateWindow();
    if (QWidget* last = focusWidget())
        last->setFocus(Qt::OtherFocusReason);
}

bool TCVN_main::FormShortCut(int key, Qt::KeyboardModifiers mods)
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.FormShortCut");
    if (key == Qt::Key_F10 && (mods & Qt::ControlModifier)) {
        services.Shell().bDebugLog = true;
        procagent_SetDebugLog(true);
        procagent_MsgDlg(services, QStringLiteral("Debug logging is ENABLED"), MB_ICONINFORMATION, 0);
        UpdateCaption();
        return true;
    }
    if (key == Qt::Key_F8 && (mods & Qt::ControlModifier)) {
        services.Shell().bDebugLog = false;
        procagent_SetDebugLog(false);
        procagent_MsgDlg(services, QStringLiteral("Debug logging is DISABLED"), MB_ICONINFORMATION, 0);
        UpdateCaption();
        return true;
    }
    if (key == Qt::Key_F12 && (mods & Qt::ShiftModifier)) {
        procagent_SaveDebugLog(QStringLiteral("User-made exception for test"));
        return true;
    }
    return false;
}

void TCVN_main::FitMaximizedToWorkArea()
{
    TTraceScope trace("TCVN_main.FitMaximizedToWorkArea");
    // A window manager makes a maximised window as large as the work area before it is first
    // shown; where none runs (a bare X server), the window still has its normal size then, and
    // covers the work area itself, maximised all the same (its normal placement is kept).
    if (!isMaximized() || size() != normalGeometry().size())
        return;
    const QRect work = procini_UsableWorkArea(screen());
    if (QWindow* window = windowHandle(); window && !work.isEmpty())
        window->setGeometry(work);
}

void TCVN_main::PlaceOnScreen(bool storedPlace)
{
    TTraceScope trace("TCVN_main.PlaceOnScreen");
    m_placeAutomatic = !storedPlace;
    if (isMaximized() || isMinimized())
        return;
    QScreen* screen = storedPlace ? QGuiApplication::screenAt(geometry().center()) : nullptr;
    if (!screen && storedPlace)
        screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect work = procini_UsableWorkArea(screen);
    if (work.isEmpty())
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const QRect r = MainWindowPlace(client, margins, work, storedPlace);
    if (r != client)
        setGeometry(r);
    // Without a stored place the window manager, where one runs, places the window: its position
    // is not handed to it as one the user asked for.
    if (!storedPlace)
        setAttribute(Qt::WA_Moved, false);
}

void TCVN_main::PlaceWithoutManager()
{
    TTraceScope trace("TCVN_main.PlaceWithoutManager");
    QWindow* window = windowHandle();
    if (!window || isMaximized() || isMinimized() || isFullScreen())
        return;
    // A window manager frames the window it places (and keeps it on the screen); on a bare X server
    // nothing frames it, and the offscreen platform has no manager at all: the window is placed here,
    // its frame counted.
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    const bool bareX = QGuiApplication::platformName() == QLatin1String("xcb") && window->frameMargins().isNull();
    if (!offscreen && !bareX)
        return;
    const QRect work = procini_UsableWorkArea(screen());
    if (work.isEmpty())
        return;
    const QRect r = MainWindowPlace(geometry(), window->frameMargins(), work, !m_placeAutomatic);
    // A window whose place was left to a manager may stand elsewhere than the toolkit believes (the
    // server put it at its origin): the place is asked for in any case, by way of another one, so
    // that a request equal to the believed place is not dropped.
    if (m_placeAutomatic && r == geometry())
        setGeometry(r.translated(1, 0));
    if (r != geometry())
        setGeometry(r);
}

bool TCVN_main::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Expose && !m_firstExposed && watched == windowHandle() && windowHandle()->isExposed()) {
        m_firstExposed = true;
        watched->removeEventFilter(this);
        RunGuarded([this] {
            FitMaximizedToWorkArea();
            PlaceWithoutManager();
        });
    }
    if (e->type() == QEvent::Hide && watched != this && qobject_cast<QDialog*>(watched) &&
        static_cast<QWidget*>(watched)->isWindow())
        QTimer::singleShot(0, this, [this] { ReturnFocusAfterDialog(); });
    if (watched == m_client && e->type() == QEvent::Resize && !m_pageChange)
        AlignPage();
    // A page that changes its minimum size tells its parent, the client area.
    if (watched == m_client && e->type() == QEvent::LayoutRequest && !m_pageChange)
        UpdateClientMinimum();
    return QWidget::eventFilter(watched, e);
}

// ---- commands -------------------------------------------------------------------------------

void TCVN_main::BtnSettingsClick(QObject*)
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.BtnSettingsClick");
    bool languageChanged = false;
    bool agentStart = false;
    const int page = m_currentPage == ptRegFix ? 0 : -1;
    const bool accepted = RunSettingsDialog ? RunSettingsDialog(page, languageChanged, agentStart)
                                            : RunCVNSettingsDialog(services, page, languageChanged, agentStart);
    if (languageChanged) {
        if (procagent_LangInit(services, services.Language().Lang.get())) {
            SetLangCaptions();
            if (m_pageCaptionRefresh)
                m_pageCaptionRefresh(this);
        }
        UpdateCaption();
    }
    if (accepted) {
        // Autostart chosen: the agent is started unless it runs (and the user hears plainly when
        // it is not part of this build), then told to reload its settings; autostart off: a
        // running agent is told to close.
        if (agentStart) {
            StartAgent(services, true);
            ReloadAgent();
        } else {
            CloseAgent();
        }
        if (m_pageSettingsRefresh)
            m_pageSettingsRefresh(this);
    }
}

void TCVN_main::BtnHelpClick(QObject* sender)
{
    TTraceScope trace("TCVN_main.BtnHelpClick");
    auto* w = qobject_cast<QWidget*>(sender);
    const QPoint at = w ? w->mapToGlobal(QPoint(0, w->height())) : QCursor::pos();
    m_menuHelp->popup(at);
}

} // namespace cvn
