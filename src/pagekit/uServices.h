#pragma once
// TCvnServices: the program's one services object. It holds what the shell and every page share:
// the title, folders and version texts, the settings storages, the language object, the main
// window, the shell flags, and the message and help services. The composition root makes it and
// hands it down; a test makes its own. Main thread only.

#include "CvnVersion.h"
#include "foundation/gui/UserMsgDlg.h"
#include "pagekit/uPageTable.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace cvn {

class TFormExcludedRegKeyDialog;
struct TShellState;
class TDM_cvn;
class TLang;
struct TRegFixState;
class TNTSettingsStorageW;
class TTaskBarList;

/// The fixed program title; the main window appends its caption markers to `wsProgTitle`.
inline constexpr char16_t kProgTitleFixed[] = u"" CVN_PROGRAM_TITLE;
/// The product's name as the language macros and the splash show it.
inline constexpr char16_t kProgName[] = u"Corvenna";

/// What the shell lets a check replace; empty: the shell's own behaviour.
struct TShellHooks
{
    /// Called with the name of each step of the main window's start-up and shut-down, in order.
    std::function<void(const char* step)> ShellStepHook;
    /// The folder dialog of the settings' scan-path pages: title in, Windows path out.
    std::function<QString(QWidget* owner, const QString& title)> SettingsFolderDialogHook;
    /// Runs the excluded-entry dialog instead of showing it; its answer is the dialog's result.
    std::function<int(TFormExcludedRegKeyDialog&)> ExcludedDialogHook;
    /// Opens a folder instead of the shell (the uninstall run's backup folder).
    std::function<bool(const QString& Folder)> procmain_OpenFolderHook;
};

/// The settings: the two settings storages and their files, open from the start-up's settings
/// step to its end.
struct TSettingsServices
{
    QString wsIniFile;
    QString wsExclIniFile;
    QString wsSettingsDir;
    std::unique_ptr<TNTSettingsStorageW> MainSettings;
    std::unique_ptr<TNTSettingsStorageW> ExclSettings;
};

/// The language object, made by the start-up's language step.
struct TLanguageServices
{
    std::unique_ptr<TLang> Lang;
};

/// The shell's state: title, folders and version texts, the main window and its icon, the
/// taskbar, the shell flags, the shared icon lists and dpi sizes, the passes that run, the hooks a
/// check replaces and the shell's own state.
struct TShellServices
{
    // Start-up values (InitShellGlobals).
    QString wsProgTitle;
    QString wsExeFile;
    QString wsExeDir;
    QString wsVerMajor;
    QString wsVerMinor;
    QString wsVerRelease;
    QString wsVerBuild;
    QString wsVerMajorMinor;
    QString wsRegKeyVersion;
    QString wsHelpFile;

    QWidget* hMainWnd = nullptr;
    QIcon hProgIcon;
    std::unique_ptr<TTaskBarList> TaskBarList;

    // Shell flags. `bTerminate` is set only by the main window; pages read it.
    bool bUninstallRun = false;
    bool bAutoScan = false;
    bool bTranslateMode = false;
    bool bDebugLog = false;
    bool bStartAborted = false;
    bool bTerminate = false;
    bool bRebootPending = false;
    bool bRestartAfterUpdate = false;

    /// The shared icon lists (see `procmain_LoadIcons`).
    QList<QIcon> hImageListBtn20;
    QList<QIcon> hImageListTask48;
    /// The dots per inch of the main window, the value before its last change, and the sizes 8 to
    /// 48 scaled to it (see `procmain_SetDpiSizes`).
    std::uint32_t iDpi = 96;
    std::uint32_t iDpiPrev = 96;
    std::int32_t iDpiSize8 = 8, iDpiSize16 = 16, iDpiSize24 = 24, iDpiSize32 = 32, iDpiSize40 = 40, iDpiSize48 = 48;
    /// Passes (scan, fix, backup, search, ...) that run now (see `TShellPass`).
    std::atomic<int> iPassesRunning{0};
    /// The topic the last help request asked for (0: the contents).
    std::uint32_t LastHelpTopic = 0;
    /// Hooks translation mode onto a tool page's controls (empty: nothing to hook).
    std::function<void(QWidget*)> ToolTranslateHook;
    /// Called by the main window once, after its first show has been handled (empty: nothing). The
    /// composition root puts here what the opening of the machine has to tell the user.
    std::function<void()> MainWindowShownHook;
    TShellHooks Hooks;
    /// The shell's own state (the update checker, the agent and update state, the splash, the
    /// shell's settings): defined and made on first use by the shell (shell/uShellState.h).
    std::shared_ptr<TShellState> State;
};

/// What the scan-and-fix pages and their result lists keep between calls.
struct TCorrectionServices
{
    /// The user went back to step 1 of the scan-and-fix page: no later page scans by itself.
    bool bWentBackToStep1 = false;
    /// Height of the text "A" in the result-list font; the pages measure it again.
    int iTextHeight = 17;
    /// Called by each entry line painter with the right end of what it drew; unset at start.
    std::function<void(std::int32_t Right)> OnEntryLineDrawn;
    /// The shared data module while it exists.
    TDM_cvn* DM_cvn = nullptr;
    /// The result lists' settings, colours and language object (pagekit/intface_regfix), made on
    /// first use.
    std::unique_ptr<TRegFixState> RegFix;
};

class TCvnServices
{
public:
    TCvnServices();
    ~TCvnServices();
    TCvnServices(const TCvnServices&) = delete;
    TCvnServices& operator=(const TCvnServices&) = delete;

    TSettingsServices& Settings() noexcept { return m_settings; }
    const TSettingsServices& Settings() const noexcept { return m_settings; }
    TLanguageServices& Language() noexcept { return m_language; }
    const TLanguageServices& Language() const noexcept { return m_language; }
    TShellServices& Shell() noexcept { return m_shell; }
    const TShellServices& Shell() const noexcept { return m_shell; }
    TCorrectionServices& Correction() noexcept { return m_correction; }
    const TCorrectionServices& Correction() const noexcept { return m_correction; }
    /// The pages the main window can show, each with the factory that builds it.
    TPageTable& Pages() noexcept { return m_pages; }
    const TPageTable& Pages() const noexcept { return m_pages; }

private:
    TSettingsServices m_settings;
    TLanguageServices m_language;
    TShellServices m_shell;
    TCorrectionServices m_correction;
    TPageTable m_pages;
};

/// The handle the foundation's dialogs take for a window.
TWindowHandle WndHandle(QWidget* widget) noexcept;

/// Language text helpers (the texts of the services' language object; a missing object gives the
/// error text).
QString LangI(const TCvnServices& services, int n);
QString LangM(const TCvnServices& services, int n);

/// The program's message box: owner the main window, caption the program title. A help context
/// other than 0 gives a Help button (with MB_HELP) that opens that topic while the box stays.
int procagent_MsgDlg(TCvnServices& services, const QString& text, std::uint32_t style, std::uint32_t helpContext);
int procagent_MsgDlgA(TCvnServices& services, const QByteArray& text, std::uint32_t style, std::uint32_t helpContext);
/// The Help button of the program's message box: opens the box's help topic.
void procagent_MsgBoxCallback(TCvnServices& services, const THelpInfo& info);
/// Opens the help file at a topic (the data for HELP_CONTEXT, else the default) or at its
/// contents. Always true; without a help file nothing is shown.
bool procagent_ShowHelp(TCvnServices& services, std::uint32_t defaultContext, std::uint32_t command,
                        std::uintptr_t data);
/// The topic the last help request asked for (0: the contents); for the program's own checks.
std::uint32_t procagent_LastHelpTopic(const TCvnServices& services);

} // namespace cvn
