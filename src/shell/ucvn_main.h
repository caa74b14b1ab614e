#pragma once
// TCVN_main, the program's only top-level window: its client area belongs to the one page that is
// shown; a status line under it says which machine is open. It runs the shell's start-up and
// shut-down routines, the page dispatcher and the page messages, the debug keys, its placement and
// caption, and the help menu under every page's help button.

#include "pagekit/uPageFrame.h"
#include "pagekit/uPageTable.h"
#include "pagekit/uPageTypes.h"
#include "pagekit/uServices.h"

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QMenu;
class QAction;
class QTimer;

namespace cvn {

class TAboutGRDBoxDlg;
class TCheckUpdate;
class TNTSettingsStorageW;
class TPelloryHandler;

/// The message text that says the support tool is not part of this build (its name and the
/// support address for the two %s).
inline constexpr int kSupportToolNotBuiltText = 1702;

/// Whether a page type leads to a page: its row in the page table of the services object has a
/// factory (a check puts its own pages into the table's rows).
bool PageIsBuilt(TCvnServices& services, TPageType page);

/// Where the main window opens in the usable area `work` of its screen: `window` is its place and
/// size as stored or designed, `frame` what the window system draws around it. The size stays
/// within the area (a width or height the user chose is kept where it fits); a stored place is kept,
/// moved onto the area where the window would lie past an edge; without one the window is centred.
QRect MainWindowPlace(const QRect& window, const QMargins& frame, const QRect& work, bool storedPlace);

// The name of each step of the start-up and shut-down routines goes to the trace and to
// `services.Shell().Hooks.ShellStepHook`, in order; a check follows the sequence through it.

class TCVN_main : public QWidget
{
    Q_OBJECT
public:
    /// Runs the create handler: exception catcher, start-up routine, settings, captions. With
    /// `bStartAborted` or `bUninstallRun` set afterwards the window must not be shown. The window
    /// works on `services`, which the start-up made before it; it makes and frees none of them.
    explicit TCVN_main(TCvnServices& services, QWidget* parent = nullptr);
    /// The destroy handler: icons, shut-down routine, crash marker, trace handler.
    ~TCVN_main() override;

    // The page dispatcher.
    /// Applies an action to a page; the page's answer for faCloseQuery, true otherwise (also for
    /// a page type out of range).
    bool DoPageAction(TPageType page, TFrameAction action);
    /// Replaces the current page. A request made while a page change runs (the slide-in pumps
    /// events) waits until that change has ended.
    void ShowChildForm(TPageType page);
    void DestroyActivePage();
    TPageType CurrentPage() const noexcept { return m_currentPage; }
    /// The object in a page's slot, or null.
    TPageFrame* PageObject(TPageType page) const;
    /// True while a page change (create, slide-in, show) runs.
    bool PageChangeRunning() const noexcept { return m_pageChange; }
    /// The smallest client area (96-dpi units) at which every page is usable.
    static QSize MinimumClientSize();
    /// The help topic of the page shown (its own, which may change with its steps).
    std::uint32_t CurrentHelpContext() const;
    /// Re-reads whether visual styles are in use and repaints every control (a theme change).
    void ThemeChanged();
    /// The window's own answer to the system's messages it gets as change events (a theme change).
    void WndProc(QEvent* e);
    /// True once the one-time work of the first idle moment has run.
    bool IdleDone() const noexcept { return m_idleDone; }
    /// The services object the window was handed.
    TCvnServices& Services() const noexcept { return *m_services; }

    /// Rebuilds the program title, the application title and the window caption.
    void UpdateCaption();
    void SetLangCaptions();
    void LoadIni();
    void SaveIni();
    /// The line under the pages that names the open machine.
    void SetMachineStatus(const QString& text);
    QString MachineStatus() const;

    /// The application's help request: the help topic with the shown page's context as default,
    /// the command and data passed on. Always answers true (the request was taken).
    bool FormHelp(std::uint32_t command, std::uintptr_t data, bool& callHelp);

    // The commands every page's buttons call.
    void BtnSettingsClick(QObject* sender);
    void BtnHelpClick(QObject* sender);

    /// Hooks for the settings dialog (built elsewhere): shows it and tells whether it was
    /// confirmed and whether the language changed. Empty: the button tells the user it is not there.
    std::function<bool(int page, bool& languageChanged, bool& agentStart)> RunSettingsDialog;

    QMenu* PMenuHelp() const noexcept { return m_menuHelp; }
    QAction* MenuItemAbout() const noexcept { return m_miAbout; }
    QAction* MenuItemCheckUpdates() const noexcept { return m_miCheckUpdates; }
    QAction* MenuItemSupport() const noexcept { return m_miSupport; }
    QAction* MenuItemWebsite() const noexcept { return m_miWebsite; }

    /// The about command: the about box filled with the program's icon, version and addresses.
    void ShowAboutBox();
    /// The version row of the about box: "major.minor.release build N".
    QString AboutVersionText() const;
    /// Set: the about command hands the filled box to it instead of showing it (tests).
    std::function<void(TAboutGRDBoxDlg&)> AboutBoxHook;
    /// The bug report box's Yes (open the report): the report file opened with the shell; when
    /// that fails, a box names the file.
    void Debug_OnYesButtonClicked(TPelloryHandler& sender);
    /// The bug report box's OK (the user saw the error): the first time in a run, the debug log
    /// is switched on (unless it is on already), the trace says why, and the caption shows it.
    /// Later calls do nothing.
    void Debug_OnOkButtonClicked(TPelloryHandler& sender);

    /// The check-for-updates command: a check with the connecting form.
    void miCheckUpdatesClick();
    /// The automatic check of the first idle moment: started (true) when "CheckForUpdates" is on,
    /// a check is due and a connection is there.
    bool StartAutoUpdateCheck();

Q_SIGNALS:
    /// After each page action (tests and the screenshot follow the protocol through it).
    void PageActionDone(cvn::TPageType page, cvn::TFrameAction action);

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool& canClose);
    void FormClose();
    void FormDestroy();
    void procmain_Init();
    void procmain_Destroy();
    void OnIdle();
    void FirstIdleWork();
    bool FormShortCut(int key, Qt::KeyboardModifiers mods);
    /// The keys every page shares: Enter presses the focused button, F1 opens the help of the
    /// page. True when the key was taken.
    bool PageKey(int key, Qt::KeyboardModifiers mods);
    /// At the first exposure: a maximised window that still has its normal size (no window manager
    /// carried the state out) is made to cover the work area of its screen.
    void FitMaximizedToWorkArea();
    /// Before the first show, after the stored placement is read: the size within the usable area of
    /// the screen, and a window without a stored place centred on it. A window manager places such a
    /// window itself (its position is left to it); where none runs, `PlaceWithoutManager` does.
    void PlaceOnScreen(bool storedPlace);
    /// At the first exposure, where no window manager places the window (a bare X server, the
    /// offscreen platform): the window with its frame within its screen's usable area, centred on it
    /// when it has no stored place.
    void PlaceWithoutManager();
    /// After a dialog or message box closed: the main window is active again, its last focused
    /// control keeps the focus.
    void ReturnFocusAfterDialog();
    void OnShowPageMessage();
    void OnClosePageMessage();
    void OnAfterBackupMessage(std::intptr_t lParam);
    void OnEndCheckUpdate(TCheckUpdate* sender);
    void OnEndDownloadExclFile(TCheckUpdate* sender);
    void SlideIn(TPageFrame* frame);
    /// A page's help or settings button runs the window's handler in place of the page's own.
    void ReplacePageClick(TPageFrame* frame, QAbstractButton* button, const std::function<void()>& handler);
    void AlignPage();
    /// Keeps the client area at least as large as the shown page needs, and never below the size
    /// at which every page is usable; within the screen's work area.
    void UpdateClientMinimum();
    int SlotOf(TPageType page) const noexcept;
    void RunStep(const char* name, const std::function<void()>& fn);

    /// The services object the window works on.
    TCvnServices* m_services;

    QWidget* m_client = nullptr;
    QLabel* m_status = nullptr;
    QMenu* m_menuHelp = nullptr;
    QAction* m_miHelpIndex = nullptr;
    QAction* m_miAbout = nullptr;
    QAction* m_miSupport = nullptr;
    QAction* m_miCheckUpdates = nullptr;
    QAction* m_miWebsite = nullptr;
    QAction* m_miExit = nullptr;
    QTimer* m_idleTimer = nullptr;

    /// The page object of each page type, by its number; as many as the page table has rows.
    std::vector<QPointer<TPageFrame>> m_slots;
    bool m_closeAccepted = false;
    TPageType m_currentPage = TPageType::ptHome;
    bool m_idleDone = false;
    bool m_shown = false;
    /// The window has no stored place: centred where no window manager places it.
    bool m_placeAutomatic = false;
    /// Whether the window's first exposure was handled: the application-wide filter sees every later one too.
    bool m_firstExposed = false;
    bool m_destroyed = false;
    bool m_pageChange = false;
    bool m_closeAfterPageChange = false;
    std::optional<TPageType> m_queuedPage;
    std::function<void(QObject*)> m_pageCaptionRefresh;
    std::function<void(QObject*)> m_pageSettingsRefresh;
    std::uint32_t m_helpContext = 0;
    std::intptr_t m_globalMutex = 0;
    bool m_showSettings = false;
    /// The bug report's OK has switched the debug log on once in this run.
    bool m_debugLogAutoEnabled = false;
};

/// The main window while it exists.
TCVN_main* MainForm(TCvnServices& services) noexcept;

/// Reads the main window's keys of section "Main": the common keys ("TraceProcOnExcpt",
/// "ExcptCatcherMaxCount", "DateInstall"), then "ShowHelpOnStart", "ShowAdminNotify",
/// "ShowSplashScreen" (shell state) and the splash window's "SplashDelayOnStart",
/// "SplashFormStyle", "SplashBorderNone". A missing key gives its default.
void procmain_LoadSettings(TCvnServices& services, TNTSettingsStorageW& storage);
/// Writes "Version" (the four version numbers joined by "."), "ProgPath", "ShowHelpOnStart",
/// "ShowAdminNotify", "ShowSplashScreen" and "DateInstall" of section "Main" into the storage (the
/// caller writes the file).
void procmain_SaveSettings(TCvnServices& services, TNTSettingsStorageW& storage);

/// Offers the restart with administrator rights through the elevation helper; true when the
/// helper was started. The parameters go over as a list, each argument whole.
[[nodiscard]] bool ElevateAdminDialogStartup(TCvnServices& services, bool& showFlag, const QStringList& params);

} // namespace cvn
