#include "app/uProgram.h"

#include "app/uCvnApplication.h"

#include "CvnVersion.h"
#include "engine/uStartup.h"
#include "foundation/Win7TaskBarListComp.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uDpi.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "pagekit/uCmdSwitches.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uProcMain.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "shell/chkupd.h"
#include "shell/uProcAgent.h"
#include "shell/uProcMainMigrate.h"
#include "shell/uSplash.h"
#include "shell/ucvn_main.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#define CVN_STR2(x) #x
#define CVN_STR(x) CVN_STR2(x)

namespace cvn {

namespace {

// How long a dialog stays open, with no pass running, before the picture takes it.
constexpr qint64 kPictureModalWaitMs = 1500;
/// How often the read-only state of the registry is checked while the program waits.
constexpr int kReadOnlyCheckMs = 3000;

} // namespace

TFrontEndOptions TakeFrontEndOptions(QStringList& args)
{
    TFrontEndOptions o;
    for (int i = 1; i < args.size();) {
        const QString& a = args[i];
        if (a == QLatin1String("--screenshot")) {
            if (i + 1 >= args.size()) {
                o.Bad = true;
                args.removeAt(i);
                continue;
            }
            o.ScreenshotFile = args[i + 1];
            args.remove(i, 2);
            continue;
        }
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.Help = true;
            args.removeAt(i);
            continue;
        }
        if (a == QLatin1String("--version")) {
            o.Version = true;
            args.removeAt(i);
            continue;
        }
        if (a.startsWith(QLatin1String("--screenshot="))) {
            o.ScreenshotFile = a.mid(int(sizeof("--screenshot=")) - 1);
            o.Bad = o.ScreenshotFile.isEmpty();
            args.removeAt(i);
            continue;
        }
        ++i;
    }
    return o;
}

QString ProgramVersionLine()
{
    return QStringLiteral("%1 %2.%3.%4 build %5")
        .arg(QString::fromUtf16(kProgName), QStringLiteral(CVN_STR(CVN_VERSION_MAJOR)),
             QStringLiteral(CVN_STR(CVN_VERSION_MINOR)), QStringLiteral(CVN_STR(CVN_VERSION_RELEASE)),
             QStringLiteral(CVN_STR(CVN_VERSION_BUILD)));
}

void AddShellStartupSteps(TCvnServices& services, TStartup& startup)
{
    // Each step opens and closes its part of `services`.
    startup.AddStep({QStringLiteral("shell values"), [&services] { InitShellGlobals(services); }, {}});
    startup.AddStep({QStringLiteral("settings storages"), [&services] { procagent_OpenSettings(services); },
                     [&services] { procagent_CloseSettings(services); }});
    startup.AddStep({QStringLiteral("program icon and help"), [&services] { procagent_InitIconAndHelp(services); },
                     [&services] { procagent_FreeIconAndHelp(services); }});
    startup.AddStep({QStringLiteral("language"), [&services] { procagent_InitLanguage(services); },
                     [&services] { procagent_FreeLanguage(services); }});
    startup.AddStep({QStringLiteral("agent and update state"), [&services] { procagent_InitUpdateState(services); },
                     [&services] { procagent_FreeUpdateState(services); }});
    startup.AddStep({QStringLiteral("task bar"), [&services] { procagent_InitTaskBar(services); },
                     [&services] { procagent_FreeTaskBar(services); }});
    // The menus and image lists the pages share; it lives as long as the step is open.
    auto dataModule = std::make_shared<std::unique_ptr<TDM_cvn>>();
    startup.AddStep({QStringLiteral("shared data module"),
                     [&services, dataModule] { *dataModule = std::make_unique<TDM_cvn>(services); },
                     [dataModule] { dataModule->reset(); }});
}

QString MachineStatusLine(TCvnServices& services, const QString& readOnly, const QString& unreadable)
{
    // Each reason once: a hive that failed to load is also why the registry is read-only.
    QStringList reasons = readOnly.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : unreadable.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (std::none_of(reasons.begin(), reasons.end(), [&](const QString& r) { return r.contains(line); }))
            reasons << line;
    QString status = FormatWinW(LangI(services, 562), {QDir::toNativeSeparators(TMachine::Current().Folder())});
    if (!reasons.isEmpty())
        status += QStringLiteral("  -  ") + FormatWinW(LangI(services, 563), {reasons.join(QLatin1Char(' '))});
    // A restore queued by a run that could not carry it out yet (a Wine server held the machine) waits.
    if (const QStringList waiting = WaitingRestores(TMachine::Current().Folder()); !waiting.isEmpty()) {
        // The titles come from a file of the machine: a line's worth of them.
        constexpr qsizetype kMost = 200;
        QString titles = waiting.join(QStringLiteral(", "));
        if (titles.size() > kMost)
            titles = titles.left(kMost) + QChar(0x2026);
        status += QStringLiteral("  -  ") + FormatWinW(LangI(services, 566), {titles});
    }
    return status;
}

bool OpenShellMachine(TStartup& startup, QString& status, QString& readOnlyReason)
{
    // The one place that opens the machine for the program: the start-up sequence picks it
    // (WINEPREFIX, ~/.wine, the demo machine) and opens everything the engine and the shell need
    // in its order.
    readOnlyReason.clear();
    QString error;
    if (!startup.Open(QString(), &error)) {
        status = error;
        return false;
    }
    status = startup.SelectionReason();
    readOnlyReason = startup.ReadOnlyReason();
    return true;
}

bool ShellIdleForPicture(TCvnServices& services, QWidget* mainWindow)
{
    auto* main = qobject_cast<TCVN_main*>(mainWindow);
    if (!main || !main->isVisible() || !main->IdleDone() || main->PageChangeRunning())
        return false;
    if (procmain_PassesRunning(services) > 0 || procagent_UpdateCheckRunning(services) ||
        QApplication::activeModalWidget() || SplashShown(services))
        return false;
    // A page shows the progress of its pass on the taskbar button while the pass runs.
    if (services.Shell().TaskBarList && services.Shell().TaskBarList->ProgressState() != TBPF_NOPROGRESS)
        return false;
    return true;
}

int CvnProgramMain(TCvnServices& services, int argc, char** argv)
{
    // The front end's own options never reach the program's switches.
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    QStringList args = raw;
    const TFrontEndOptions front = TakeFrontEndOptions(args);
    std::vector<QByteArray> keep;
    for (const QString& a : args)
        keep.push_back(a.toLocal8Bit());
    std::vector<char*> argvApp;
    for (QByteArray& a : keep)
        argvApp.push_back(a.data());
    argvApp.push_back(nullptr);
    int argcApp = int(keep.size());

    // "--help" and "--version" answer on the terminal and end: no window, no machine is opened.
    const QString programName = QFileInfo(raw.value(0)).fileName();
    if (front.Help || front.Version) {
        const QString text =
            front.Help ? CmdLineUsageText(programName, services.Pages()) : ProgramVersionLine() + QLatin1Char('\n');
        std::fputs(qUtf8Printable(text), stdout);
        std::fflush(stdout);
        return 0;
    }
    // A switch the program does not know is a typing error: said, with the usage, before anything
    // is opened.
    if (const QString unknown = UnknownCmdSwitch(args, services.Pages()); !unknown.isEmpty()) {
        std::fprintf(stderr, "Unknown switch: %s\n\n%s", qUtf8Printable(unknown),
                     qUtf8Printable(CmdLineUsageText(programName, services.Pages())));
        return 2;
    }

    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    TCvnApplication app(argcApp, argvApp.data());
    QApplication::setApplicationName(QString::fromUtf16(kProgName));
    if (front.Bad) {
        std::fprintf(stderr, "--screenshot needs a file name (--screenshot FILE.png)\n");
        return 2;
    }
    InstallMsgBoxPresenter();
    // Every window handle of the program is a widget: its screen gives the dots per inch. Qt scales
    // the whole window to the screen already (widget sizes are device-independent pixels), and the
    // logical dpi it reports is relative to those pixels: 96 while its scaling covers the screen,
    // more only where fonts are set larger than that. So the program's own ScaleDpi adds only what
    // Qt has not done, and no size is scaled twice.
    InitDpiFunctions([](TWindowHandle handle) -> std::uint32_t {
        const auto* w = reinterpret_cast<const QWidget*>(handle);
        const QScreen* screen = w ? w->screen() : QGuiApplication::primaryScreen();
        return screen ? std::uint32_t(screen->logicalDotsPerInch()) : 96u;
    });
    const bool picture = !front.ScreenshotFile.isEmpty();
    TMsgBoxAnswerHook previousHook;
    if (picture) {
        // Nobody is at the screen: every question gets its cancel-like answer (and is logged).
        previousHook = SetMsgBoxAnswerHook(
            [](const TMsgBoxRequest& r) -> std::optional<TMsgBoxAnswer> { return HeadlessMsgBoxAnswer(r); });
    }

    // The shell installs its own exception catcher and trace when the main window is created.
    TStartupOptions startupOptions;
    startupOptions.traceHandler = false;
    TStartup startup(startupOptions);
    AddShellStartupSteps(services, startup);
    QString machineStatus;
    QString readOnly;
    if (!OpenShellMachine(startup, machineStatus, readOnly)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(machineStatus));
        return 1;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(machineStatus));
    // A hive that does not parse is never written and no scan or fix runs on it: the user is told
    // at once, not only when a scan is refused.
    const QString unreadable = TMachine::Current().Registry().LoadError().trimmed();
    if (!unreadable.isEmpty())
        std::fprintf(stderr, "The registry cannot be read; it is left as it is:\n%s\n", qUtf8Printable(unreadable));
    if (!readOnly.isEmpty())
        std::fprintf(stderr, "The registry is read-only:\n%s\n", qUtf8Printable(readOnly));

    const TCmdSwitches sw = ReadCmdSwitches();
    services.Shell().bUninstallRun = sw.bUninstall;
    services.Shell().bAutoScan = sw.bAutoScan;
    // The splash settings are read before any window exists; the splash itself is shown over the
    // main window once that exists (it belongs to it and stays on top of it).
    bool showSplash = false;
    if (!services.Shell().bUninstallRun && !services.Shell().bAutoScan && !picture) {
        TNTSettingsStorageW* storage = services.Settings().MainSettings.get();
        showSplash = storage->ReadBool(QStringLiteral("Main"), QStringLiteral("ShowSplashScreen"), true);
        SplashParams(services).Caption = QString::fromUtf16(kProgName);
        SplashParams(services).Version = ProgramVersionLine();
        SplashParams(services).Picture = QDir(TMachine::ProgramDataFolder()).filePath(QStringLiteral("splash.png"));
        SplashParams(services).DelayMs =
            storage->ReadInteger(QStringLiteral("Main"), QStringLiteral("SplashDelayOnStart"), 2500);
        SplashParams(services).Border =
            !storage->ReadBool(QStringLiteral("Main"), QStringLiteral("SplashBorderNone"), true);
        SplashParams(services).Style =
            storage->ReadInteger(QStringLiteral("Main"), QStringLiteral("SplashFormStyle"), 3);
    }

    int exitCode = 0;
    {
        if (picture) {
            // Nobody is at the screen: the picture never waits for, or starts, a check on the
            // update server.
            ProcAgentContext(services).ConnectedState = [] { return INET_STATE_NO_CONNECTION; };
        }
        auto main = std::make_unique<TCVN_main>(services);
        if (services.Shell().bStartAborted || services.Shell().bUninstallRun) {
            main.reset();
            startup.Close();
            if (picture) {
                if (services.Shell().bUninstallRun) {
                    std::fprintf(stderr, "The uninstall run shows no window: no picture (exit code %d)\n",
                                 procmain_UninstallExitCode(services));
                    return procmain_UninstallExitCode(services);
                }
                std::fprintf(stderr, "The program did not start (another instance runs?): no picture\n");
                return 1;
            }
            return services.Shell().bUninstallRun ? procmain_UninstallExitCode(services) : 0;
        }
        main->SetMachineStatus(MachineStatusLine(services, readOnly, unreadable));
        // The read-only state is checked again while the program runs: the line follows it (a Wine
        // server that stopped ends it).
        QTimer readOnlyTimer;
        QObject::connect(&readOnlyTimer, &QTimer::timeout, [&] {
            if (!TMachine::HasCurrent())
                return;
            TRegistryStore& store = TMachine::Current().Registry();
            const QString now = MachineStatusLine(services, store.CheckReadOnly(), store.LoadError().trimmed());
            if (now != main->MachineStatus())
                main->SetMachineStatus(now);
        });
        readOnlyTimer.start(kReadOnlyCheckMs);

        // The picture's timer runs before the window is shown: a dialog the start opens (the
        // settings of /showsettings) runs its own event loop inside show() and would otherwise
        // keep the program waiting for a user forever.
        QTimer pictureTimer;
        QElapsedTimer waited;
        QElapsedTimer modalSince;
        if (picture) {
            waited.start();
            QObject::connect(&pictureTimer, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (modal && !SplashShown(services) && procmain_PassesRunning(services) == 0) {
                    // A dialog left open with no pass behind it waits for a user: the picture
                    // shows the dialog, which is then cancelled, and the program ends.
                    if (!modalSince.isValid())
                        modalSince.start();
                    if (modalSince.elapsed() < kPictureModalWaitMs)
                        return;
                    pictureTimer.stop();
                    const QPixmap shot = modal->grab();
                    const bool saved = !shot.isNull() && shot.save(front.ScreenshotFile, "PNG");
                    std::fprintf(stderr, "A dialog was open (\"%s\"): the picture shows it; it is cancelled\n",
                                 qUtf8Printable(modal->windowTitle()));
                    if (!saved)
                        std::fprintf(stderr, "Cannot write the picture \"%s\"\n", qUtf8Printable(front.ScreenshotFile));
                    exitCode = saved ? 0 : 1;
                    services.Shell().bTerminate = true;
                    if (auto* dialog = qobject_cast<QDialog*>(modal))
                        dialog->reject();
                    else
                        modal->close();
                    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                    return;
                }
                modalSince.invalidate();
                if (!ShellIdleForPicture(services, main.get()))
                    return;
                // One more round of events: the work an idle moment starts must have begun.
                QApplication::processEvents();
                if (!ShellIdleForPicture(services, main.get()))
                    return;
                pictureTimer.stop();
                const QPixmap shot = main->grab();
                const bool saved = !shot.isNull() && shot.save(front.ScreenshotFile, "PNG");
                if (!saved)
                    std::fprintf(stderr, "Cannot write the picture \"%s\"\n", qUtf8Printable(front.ScreenshotFile));
                exitCode = saved ? 0 : 1;
                services.Shell().bTerminate = true;
                main->close();
                QApplication::quit();
            });
            pictureTimer.start(100);
        }
        main->show();
        if (showSplash) {
            SplashParams(services).Owner = main.get();
            ShowSplash(services);
        }
        const int loop = QApplication::exec();
        SplashParams(services).Owner = nullptr;
        InitDpiFunctions({});
        if (!picture)
            exitCode = loop;
        main.reset();
    }
    startup.Close();
    if (previousHook)
        SetMsgBoxAnswerHook(previousHook);
    // The new instance starts plain, on the same machine (it inherits the environment that chose
    // it): the switches of this run (a page, "/autoscan", ...) have done their work.
    if (services.Shell().bRestartAfterUpdate)
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
    return exitCode;
}

} // namespace cvn
