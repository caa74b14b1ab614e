#pragma once
// TShellState: the shell's own state, held by the services object (`TCvnServices::Shell().State`) so that
// each services object has its own: the update checker, the agent and update state, the exception
// catcher's terminate handler, the splash, the uninstall run's exit code, the main window, the
// translation mode's hook and the shell's own settings. Main thread only.

#include "pagekit/uPageTypes.h"
#include "pagekit/uServices.h"
#include "shell/uProcAgent.h"
#include "shell/uSplash.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

namespace cvn {

class TCheckUpdate;
class TPageFrame;

struct TShellState
{
    TShellState();
    ~TShellState();
    TShellState(const TShellState&) = delete;
    TShellState& operator=(const TShellState&) = delete;

    /// The update checker: made in the main thread (its events run there) by the start-up's agent
    /// and update step; its free stops its reads and waits for them.
    std::unique_ptr<TCheckUpdate> CheckUpdate;
    /// What the agent and update procedures work on (ProcAgentContext).
    TProcAgentContext ProcAgent;
    /// The agent's settings between load and save (AgentSettings).
    TAgentSettings Agent;
    /// The update-check settings (CheckVerSettings).
    TCheckVerSettings CheckVer;
    /// The update flow's state (UpdateFlow).
    TUpdateFlowState UpdateFlow;

    /// The terminate handler before the shell's exception catcher replaced it.
    std::terminate_handler OldTerminate = nullptr;
    bool TerminateInstalled = false;

    /// What ShowSplash uses; the program block fills them before showing it.
    TSplashParams SplashParams;
    /// The splash window while one is shown.
    QPointer<QWidget> Splash;

    /// The exit code of the uninstall run (1, or 2 after a veto).
    int iUninstallExitCode = 1;

    /// The main window while it exists.
    QPointer<QWidget> MainForm;

    /// The filter translation mode hooks onto the controls (procmain_SetLiveTranslateEvents), made
    /// on first use; its controls lose it when it goes.
    std::unique_ptr<QObject> TranslateHook;

    /// "ShowStatistics" of section "Main": the home page shows the statistics.
    bool bShowStatistics = true;
    /// "ShowSplashScreen" of section "Main": the splash window shows at start.
    bool bShowSplashScreen = true;
    /// "ShowHelpOnStart" of section "Main": the first idle moment opens the start help once.
    bool bShowHelpOnStart = true;
    /// "ShowAdminNotify" of section "Main": the notice about missing administrator rights shows.
    bool bShowAdminNotify = true;
    /// The settings' excluded-entries page lists the default exclusions too ("ShowDefaultExcludedKeys"
    /// of section "CVNSettings", switched by Ctrl+Shift+F10 until the program ends).
    bool bShowDefaultExcludedKeys = false;
};

/// The shell state of the services object, made there on first use.
TShellState& ShellState(TCvnServices& services);

} // namespace cvn
