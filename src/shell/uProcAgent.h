#pragma once
// The shell's procedures about the companion agent and the update check:
// - the agent's autostart value "cvngent" in the Run keys, its settings and the notices that the
//   pages send it (uProcAgent.cpp);
// - the update check: when it is due, the request, the questions and result dialogs, and the
//   installation of downloaded exclusion definitions (uProcAgent_Update.cpp).
//
// What these procedures need of the shell (settings storage, language texts, the owner window,
// the folders, the clock, the web-link opener) comes through `ProcAgentContext()`, which the main
// window fills at start-up and tests fill with their own objects.

#include "foundation/Fileman.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uDpi.h"
#include "platform/uWinReg.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace cvn {

class TCheckUpdate;
class TLang;
class TNTSettingsStorageW;

/// What the procedures take from the shell.
struct TProcAgentContext
{
    TNTSettingsStorageW* MainSettings = nullptr;         ///< "CVN.ini"; null: settings are neither read nor written
    TLang* Lang = nullptr;                               ///< null: texts read "Error in language file"
    TWindowHandle hMainWnd = 0;                          ///< owner of every box
    QString ProgTitle = QStringLiteral("Corvenna 11.3"); ///< caption of every box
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
    /// Whether the program is the active application; empty: a window of it is active.
    std::function<bool()> IsAppActive;
};
TProcAgentContext& ProcAgentContext();

// ---------------------------------------------------------------------------------------------
// Agent: autostart, notices, settings.

/// The agent's executable name and its autostart value.
inline constexpr char16_t kAgentExeName[] = u"cvngent64.exe";
inline constexpr char16_t kAgentRunValue[] = u"cvngent";
inline constexpr char16_t kRunKeyPath[] = u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

/// The agent's full path: the program folder followed by "cvngent64.exe".
QString AgentExePath();
/// Whether the Run key of `root` opens for reading and its value "cvngent" contains the agent's
/// full path (without regard to case, quoted or not).
bool procIsAgentInStartupKey(HKEY root);
/// Whether the agent is in the Run key of HKEY_LOCAL_MACHINE or of HKEY_CURRENT_USER. Changes
/// nothing: a value left under both roots is cleaned up when the user applies the setting.
bool procagent_IsAgentInStartup();
/// Whether the value "cvngent" could be written and deleted under `root`: the Run key opens with
/// full access (it is created when missing and its parent allows that). The key's values are not
/// touched.
bool procagent_CanWriteAgentInStartupKey(HKEY root);
/// Writes (Write) or deletes the value under `root`; false when the key does not open with full
/// access or the write or delete fails (a missing value cannot be deleted). Writing creates a
/// missing Run key.
bool procWriteAgentInStartupKey(HKEY root, bool Write);
/// Autostart on or off: the machine-wide value where allowed, else the user's own. A value left
/// under both roots loses its per-user copy first.
bool procWriteAgentInStartup(bool Write);

/// The notice levels.
inline constexpr int kNoticeInfo = 1;
inline constexpr int kNoticeWarning = 2;
inline constexpr int kNoticeError = 3;
/// A notice to the agent, only while the program is not the active application.
void procagent_NotifyAgent(const QByteArray& text, int level);
/// The three notice messages 7 (number in decimal), 6 (level name), 5 (text); false when the
/// agent did not get them.
bool procagent_SendAgentLog(const QByteArray& text, const QByteArray& levelName, int number);
/// The level name of a level number ("INFO", "WARNING", "ERROR", else "NONE").
QByteArray NoticeLevelName(int level);

/// The agent's settings (section "Main"), kept between load and save.
struct TAgentSettings
{
    bool AgentShowTrayIcon = true;
    std::int32_t PeriodRegistryScanNotyfy = 5;
};
TAgentSettings& AgentSettings();
void procagent_LoadSettings(TNTSettingsStorageW& storage);
void procagent_SaveSettings(TNTSettingsStorageW& storage);
/// Reads "DateLastRegistryScan" into `date`, its value as default.
void procagent_LoadIniDateLastRegistryScan(TNTSettingsStorageW& storage, TDateTime& date);
void procagent_SaveIniDateLastRegistryScan(TNTSettingsStorageW& storage, TDateTime date);

// ---------------------------------------------------------------------------------------------
// Update check.

/// The update server when the settings name none (key "UpdateServer" of section "Main").
inline constexpr char kDefaultUpdateServer[] = "http://update.valcorsoftware.com";
/// The maker's web site, opened when a newer version names no download page.
inline constexpr char kMakerWebSite[] = "https://www.valcorsoftware.com/";
/// The product code sent as "prog".
inline constexpr char kUpdateProductCode[] = "CVN";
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
TCheckVerSettings& CheckVerSettings();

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
    std::int32_t iVerMajor = 11, iVerMinor = 3, iVerRelease = 0, iVerBuild = 0;
    QString MachineId; ///< empty: the installation's id from the settings
};
TUpdateFlowState& UpdateFlow();
/// The user agreed to restart after new definitions were installed.
extern bool bRestartAfterUpdate;

using TCheckEvent = std::function<void(TCheckUpdate*)>;

bool IsDateOfVersionCheck();
bool procagent_IsInternetConnectionActive();
/// The request URL: the server's check path with "prog", "ver" and "mid", percent-encoded.
QByteArray BuildCheckUrl();
void StartConnectionVerCheck(TCheckUpdate& checker, const TCheckEvent& onEnd);
void procagent_StartCheckUpdatesMessage(TCheckUpdate& checker, const TCheckEvent& onEnd);
void procagent_StartCheckUpdate(TCheckUpdate& checker, const TCheckEvent& onEnd);
void procagent_EndCheckUpdate(TCheckUpdate& checker);
void procagent_ShowConnectionDialogs(TCheckUpdate& checker);
void procagent_CheckUpdateFound(TCheckUpdate& checker);
void procagent_CheckUpdateNotFound();
void procagent_CheckUpdateNotConnected();
void procagent_CheckUpdateExclDefFound(TCheckUpdate& checker);
void ChckUpdProcessReceivedStr(TCheckUpdate& checker, bool& bSkipActions, const TCheckEvent& onEndDownload);
void OnEndDownloadExclFile(TCheckUpdate* sender);
/// Whether `url` may be downloaded: http or https on the configured update host and port.
bool IsUpdateHostUrl(const QByteArray& url);
/// The announced digest: 32 hexadecimal digits, else 16 zero bytes.
std::array<std::uint8_t, 16> DigestFromHex(const QByteArray& hex);

void procagent_LoadCheckVerSettings(TNTSettingsStorageW& storage);
void procagent_SaveCheckVerSettings(TNTSettingsStorageW& storage);
void procagent_LoadIniVersionCheckDate(TNTSettingsStorageW& storage);
void procSaveIniVersionCheckDate(TNTSettingsStorageW& storage);
void procLoadIniDefFileVer();
void procSaveIniDefFileVer(const QByteArray& version);
std::int32_t procagent_PeriodToDays(std::int32_t period);

/// A day number of a local date and time, and back.
TDateTime ToDayNumber(const QDateTime& time);
QDateTime FromDayNumber(TDateTime days);

} // namespace cvn
