#pragma once
// The shell's start-up steps and program-wide procedures: the steps that fill the services object
// (pagekit/uServices.h) with the title, folders and settings storages, the icon and help file, the
// language object, the update state and the task bar button; the web links and the debug log
// (trace and bug report); the companion agent's autostart value, settings and notices, and the
// update check (uProcAgent_Agent.cpp, uProcAgent_Update.cpp). Main thread only.

#include "CvnVersion.h"
#include "foundation/Fileman.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uDpi.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uWinReg.h"

#include <QByteArray>
#include <QDateTime>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace cvn {

class TCheckUpdate;
class TLang;
class TNTSettingsStorageW;
class TPelloryHandler;
class TTaskBarList;

/// The maker's pages (the implementer's own addresses): one place for the menu, the about box,
/// the update check and the bug report.
inline constexpr char16_t kWebSiteUrl[] = u"https://www.valcorsoftware.com/";
inline constexpr char16_t kSupportAddress[] = u"support@valcorsoftware.com";
inline constexpr char16_t kSupportPageUrl[] = u"https://www.valcorsoftware.com/support/";
inline constexpr char16_t kTermsOfUseUrl[] = u"https://www.valcorsoftware.com/eula/";

/// The update checker of the shell state (shell/uShellState.h): made by procagent_InitUpdateState
/// in the main thread (its events run there), freed by procagent_FreeUpdateState, which stops its
/// reads and waits for them.
std::unique_ptr<TCheckUpdate>& CheckUpdate(TCvnServices& services);

/// Whether the update checker reads a version reply or downloads a file (the main window does
/// not close meanwhile).
bool procagent_UpdateCheckRunning(TCvnServices& services);

/// The unit start-up: title, executable path and folder, version texts, the settings files of the
/// current machine. Call once the machine is open (the settings live in its data folder).
void InitShellGlobals(TCvnServices& services);

// The shell's services, each made by one start-up step of the program (engine/uStartup.h gives
// the order) and freed by its close. Each makes only what is not there yet. The main window is
// made after them and only binds itself (procagent_BindOwner); a check that builds a window makes
// them first with procagent_Init, the same steps in the same order, and frees them with
// procagent_Destroy after the window.
/// The settings storages: "CVN.ini" and the exclusions' file.
void procagent_OpenSettings(TCvnServices& services);
void procagent_CloseSettings(TCvnServices& services);
/// The program icon (the bundled "A1", else the style's) and the help file when it is there.
void procagent_InitIconAndHelp(TCvnServices& services);
void procagent_FreeIconAndHelp(TCvnServices& services);
/// The language object with the shell's language settings, loaded (an English error box when the
/// file does not load).
void procagent_InitLanguage(TCvnServices& services);
void procagent_FreeLanguage(TCvnServices& services);
/// The update checker with the program's version, and the objects and folders the agent and
/// update procedures work on (ProcAgentContext). The free stops the checker's reads and waits
/// for them.
void procagent_InitUpdateState(TCvnServices& services);
void procagent_FreeUpdateState(TCvnServices& services);
/// The task bar button's progress, bound to `hMainWnd` (none yet: bound by procagent_BindOwner).
void procagent_InitTaskBar(TCvnServices& services);
void procagent_FreeTaskBar(TCvnServices& services);
/// Whether every service above is there.
bool procagent_ServicesMade(TCvnServices& services);
/// Makes `owner` the owner of the program's boxes and the window of the task bar button; null
/// unbinds it.
void procagent_BindOwner(TCvnServices& services, QWidget* owner);
/// Makes every service above that is missing, in order (icon and help, settings, language,
/// update state, task bar), and binds `owner` (may be null: the main window binds itself later).
void procagent_Init(TCvnServices& services, QWidget* owner);
/// Frees the task bar, the agent and update state, the icon, the language and the settings
/// storages, in this order.
void procagent_Destroy(TCvnServices& services);
/// Gives a language object the shell's language settings; false for none.
[[nodiscard]] bool procagent_SetLangSettings(TCvnServices& services, TLang* lang);
/// Replaces the file name by "DefLang" of section "Setup"; raises without main settings.
void procagent_LoadIniDefLang(TCvnServices& services, QString& fileName);
/// Adds the macros and loads the language; false (after the English error box) when it failed.
[[nodiscard]] bool procagent_LangInit(TCvnServices& services, TLang* lang);

/// Opens an address: a web or mail address (http, https, mailto) with the desktop's own opener,
/// anything else (a file or folder) with the shell. False, after a message that names the address,
/// when it could not.
[[nodiscard]] bool procagent_OpenURL(TCvnServices& services, const QString& address);
/// The same for an address in ANSI (Windows-1252) bytes.
[[nodiscard]] bool procagent_OpenURLA(TCvnServices& services, const QByteArray& address);
/// The message text for a web address no browser opened (the address for %s).
inline constexpr int kNoBrowserText = 1701;
/// Whether the text is a web or mail address the desktop's opener takes (http, https, mailto).
bool IsWebAddress(const QString& address);
/// Hands a web or mail address to the desktop's opener; false for anything else or when it failed.
[[nodiscard]] bool procagent_OpenWebAddressOnDesktop(const QString& address);
/// Switches the function trace and sets the bug report's texts.
void procagent_SetDebugLog(bool on);
/// An answer of the bug report's box (Yes, OK, Help), called with the handler that showed it.
using TReportBoxEvent = std::function<void(TPelloryHandler&)>;
/// Creates the trace and bug-report handler and makes it the application's exception handler;
/// the events (each may be empty) answer its box.
void procagent_InitExcptCatcher(TCvnServices& services, QWidget* owner, TReportBoxEvent onYes, TReportBoxEvent onOk,
                                TReportBoxEvent onHelp);
void procagent_FreeExcptCatcher(TCvnServices& services);
/// Opens the last bug report with the shell.
void procagent_OpenDumpFile(TCvnServices& services);
/// Reads "TraceProcOnExcpt", "ExcptCatcherMaxCount" and "DateInstall" and applies them ("DateInstall"
/// goes to the DateInstall of the services' CheckVerSettings, the first start's day when missing).
void procagent_LoadIniExcptSettings(TCvnServices& services, TNTSettingsStorageW& storage);

// ---------------------------------------------------------------------------------------------
// The agent and the update check.

/// What the procedures take from the shell besides its settings and language (those they read
/// from the services object they are handed: ProcAgentSettings, ProcAgentLang). It lives in that
/// object's shell state; procagent_Init points the folders and the link opener at the shell's and
/// procagent_Destroy empties them; the clock, activity and connection questions are left as set
/// (tests set them; empty asks the system). Every box is captioned with the fixed program title.
struct TProcAgentContext
{
    /// Owner of every box while the shell's `hMainWnd` is not set (the shell's owner changes while
    /// the settings dialog is shown, so the services' live `hMainWnd` wins).
    TWindowHandle hMainWnd = 0;
    /// The program folder (Windows path, trailing backslash); empty: the executable's folder.
    QString ProgramDir;
    /// The folder of downloads (Windows path); empty: the user's Temp folder.
    QString TempDir;
    /// The program's executable (Windows path); empty: the running executable.
    QString ExeFile;
    /// The current date and time as a day number; empty: the clock.
    std::function<TDateTime()> Now;
    /// Opens a web address (the shell's link opener); empty: the shell verb "open".
    std::function<bool(const QString&)> OpenURL;
    /// The connection state flags (INET_STATE_*); empty: the host's network interfaces.
    std::function<std::uint8_t()> ConnectedState;
};
TProcAgentContext& ProcAgentContext(TCvnServices& services);
/// The main settings ("CVN.ini") of the services object; null: settings are neither read nor
/// written.
TNTSettingsStorageW* ProcAgentSettings(TCvnServices& services);
/// The language object of the services object; null: texts read "Error in language file".
const TLang* ProcAgentLang(TCvnServices& services);
/// Texts I and M of the services object's language; "Error in language file" without one.
QString ProcAgentTextI(TCvnServices& services, int n);
QString ProcAgentTextM(TCvnServices& services, int n);
/// The owner of the procedures' boxes: the shell's `hMainWnd`, else the context's.
TWindowHandle ProcAgentOwner(TCvnServices& services);

// ---------------------------------------------------------------------------------------------
// Agent: autostart, notices, settings.

/// The agent's executable name and its autostart value.
inline constexpr char16_t kAgentExeName[] = u"cvngent64.exe";
inline constexpr char16_t kAgentRunValue[] = u"cvngent";
inline constexpr char16_t kRunKeyPath[] = u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

/// The agent's full path: the program folder followed by "cvngent64.exe".
QString AgentExePath(TCvnServices& services);
/// The message text that says the agent is not part of this build (its file name for %s).
inline constexpr int kAgentNotBuiltText = 1700;
/// Whether the agent's program is there to be started.
bool procagent_AgentAvailable(TCvnServices& services);
/// Opens the agent with the parameters. When it cannot: with `showError`, the user is told, plainly
/// when the agent is not part of this build, else with message text 1 and its path. False then.
bool procagent_StartAgentExe(TCvnServices& services, const QStringList& params, bool showError);
/// Starts the agent unless it runs already (its mutexes); errors as procagent_StartAgentExe.
bool StartAgent(TCvnServices& services, bool showError = false);
/// Tells a running agent to close (IPC message 2); nothing when it does not run.
void CloseAgent();
/// Whether the Run key of `root` opens for reading and its value "cvngent" contains the agent's
/// full path (without regard to case, quoted or not).
bool procIsAgentInStartupKey(TCvnServices& services, HKEY root);
/// Whether the agent is in the Run key of HKEY_LOCAL_MACHINE or of HKEY_CURRENT_USER. Changes
/// nothing: a value left under both roots is cleaned up when the user applies the setting.
bool procagent_IsAgentInStartup(TCvnServices& services);
/// Whether the value "cvngent" could be written and deleted under `root`: the Run key opens with
/// full access (it is created when missing and its parent allows that). The key's values are not
/// touched.
bool procagent_CanWriteAgentInStartupKey(HKEY root);
/// Writes (Write) or deletes the value under `root`; false when the key does not open with full
/// access or the write or delete fails (a missing value cannot be deleted). Writing creates a
/// missing Run key.
[[nodiscard]] bool procWriteAgentInStartupKey(TCvnServices& services, HKEY root, bool Write);
/// Autostart on or off: the machine-wide value where allowed, else the user's own. A value left
/// under both roots loses its per-user copy first.
[[nodiscard]] bool procWriteAgentInStartup(TCvnServices& services, bool Write);

/// The agent's settings (section "Main"), kept between load and save.
struct TAgentSettings
{
    bool AgentShowTrayIcon = true;
    std::int32_t PeriodRegistryScanNotyfy = 5;
};
TAgentSettings& AgentSettings(TCvnServices& services);
void procagent_LoadSettings(TCvnServices& services, TNTSettingsStorageW& storage);
void procagent_SaveSettings(TCvnServices& services, TNTSettingsStorageW& storage);
/// Reads "DateLastRegistryScan" into `date`, its value as default.
void procagent_LoadIniDateLastRegistryScan(TNTSettingsStorageW& storage, TDateTime& date);
void procagent_SaveIniDateLastRegistryScan(TNTSettingsStorageW& storage, TDateTime date);

// ---------------------------------------------------------------------------------------------
// Update check.

/// The update server when the settings name none (key "UpdateServer" of section "Main").
inline constexpr char kDefaultUpdateServer[] = "http://update.valcorsoftware.com";
/// The maker's web site, opened when a newer version names no download page.
inline constexpr char kMakerWebSite[] = "https://www.valcorsoftware.com/";
static_assert(sizeof(kMakerWebSite) == sizeof(kWebSiteUrl) / sizeof(char16_t));
/// The product code sent as "prog".
inline constexpr char kUpdateProductCode[] = "CVN";
/// The fixed text the machine identifier is made for (seven characters, the same everywhere).
inline constexpr char16_t kMachineIdText[] = u"CVNUPCK";
static_assert(sizeof(kMachineIdText) / sizeof(char16_t) == 8);
/// The path of the check on the server.
inline constexpr char kUpdateCheckPath[] = "/cgi-bin/usrdata/chckupd.pl";
/// Files of the exclusion definitions.
inline constexpr char16_t kExclDefFile[] = u"excluded.def";
inline constexpr char kExclDefDownloadName[] = "excluded.def.new";

/// The update-check settings (section "Main"), each kept under its key's name.
struct TCheckVerSettings
{
    bool CheckForUpdates = true;
    bool CheckVersionBackground = true;
    std::int32_t PeriodCheckVersion = 7;
    TDateTime DateLastCheckVersion = 0;
    TDateTime DateLastConnectionFailed = 0;
    TDateTime DateAskCheckUpdateAgent = 0;
    std::int32_t AgentMaxDaysAskCheckUpdate = 1;
    std::int32_t AgentMaxDaysConnectionFailed = 1;
    std::int32_t DateInstall = 0; ///< a day number
    /// The update server, "http://host[:port]" (key "UpdateServer").
    QString UpdateServer = QString::fromLatin1(kDefaultUpdateServer);
};
TCheckVerSettings& CheckVerSettings(TCvnServices& services);

/// State of the flow (main thread only).
struct TUpdateFlowState
{
    bool ChckVerStarted = false;
    bool bCheckCancelled = false;
    bool bAskingConnection = false;
    bool bAutoCheckUpdate = false;
    std::unique_ptr<TMessageFormUsr> FormCancel;
    QByteArray sDefFileVer;
    QByteArray sNewDefFileVer;
    std::array<std::uint8_t, 16> ExclDefDigest{};
    /// Program, version and machine id of the request.
    std::int32_t iVerMajor = CVN_VERSION_MAJOR, iVerMinor = CVN_VERSION_MINOR, iVerRelease = CVN_VERSION_RELEASE,
                 iVerBuild = CVN_VERSION_BUILD;
    QString MachineId; ///< empty: the installation's id from the settings
};
TUpdateFlowState& UpdateFlow(TCvnServices& services);

using TCheckEvent = std::function<void(TCheckUpdate*)>;

bool IsDateOfVersionCheck(TCvnServices& services);
bool procagent_IsInternetConnectionActive(TCvnServices& services);
/// The request URL: the server's check path with "prog", "ver" and "mid", percent-encoded.
QByteArray BuildCheckUrl(TCvnServices& services);
void StartConnectionVerCheck(TCvnServices& services, TCheckUpdate& checker, const TCheckEvent& onEnd);
void procagent_StartCheckUpdatesMessage(TCvnServices& services, TCheckUpdate& checker, const TCheckEvent& onEnd);
void procagent_StartCheckUpdate(TCvnServices& services, TCheckUpdate& checker, const TCheckEvent& onEnd);
void procagent_EndCheckUpdate(TCvnServices& services, TCheckUpdate& checker);
void procagent_ShowConnectionDialogs(TCvnServices& services, TCheckUpdate& checker);
void procagent_CheckUpdateFound(TCvnServices& services, TCheckUpdate& checker);
void procagent_CheckUpdateNotFound(TCvnServices& services);
void procagent_CheckUpdateNotConnected(TCvnServices& services);
void procagent_CheckUpdateExclDefFound(TCvnServices& services, TCheckUpdate& checker);
void ChckUpdProcessReceivedStr(TCvnServices& services, TCheckUpdate& checker, bool& bSkipActions,
                               const TCheckEvent& onEndDownload);
void OnEndDownloadExclFile(TCvnServices& services, TCheckUpdate* sender);
/// Whether `url` may be downloaded: http or https on the configured update host and port.
bool IsUpdateHostUrl(TCvnServices& services, const QByteArray& url);
/// The announced digest: 32 hexadecimal digits, else 16 zero bytes.
std::array<std::uint8_t, 16> DigestFromHex(const QByteArray& hex);

void procagent_LoadCheckVerSettings(TCvnServices& services, TNTSettingsStorageW& storage);
void procagent_SaveCheckVerSettings(TCvnServices& services, TNTSettingsStorageW& storage);
void procagent_LoadIniVersionCheckDate(TCvnServices& services, TNTSettingsStorageW& storage);
void procSaveIniVersionCheckDate(TCvnServices& services, TNTSettingsStorageW& storage);
void procLoadIniDefFileVer(TCvnServices& services);
void procSaveIniDefFileVer(TCvnServices& services, const QByteArray& version);
std::int32_t procagent_PeriodToDays(std::int32_t period);

} // namespace cvn
