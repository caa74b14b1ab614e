#pragma once
// The shell's program-wide values and service objects: the title, folders and settings files, the
// main settings storage, the language object, the shell flags; the program's message box, help,
// web links and the debug log (trace and bug report). Main thread only.

#include "foundation/uDpi.h"

#include <QIcon>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace cvn {

class TLang;
class TNTSettingsStorageW;
class TTaskBarList;

/// The fixed program title; the main window appends its caption markers to `wsProgTitle`.
inline constexpr char16_t kProgTitleFixed[] = u"Corvenna 11.3";
/// The product's name as the language macros and the splash show it.
inline constexpr char16_t kProgName[] = u"Corvenna";
/// The maker's pages (the implementer's own addresses).
inline constexpr char16_t kWebSiteUrl[] = u"https://corvenna.example.org/";
inline constexpr char16_t kSupportAddress[] = u"support@corvenna.example.org";

// Start-up values (InitShellGlobals).
extern QString wsProgTitle;
extern QString wsExeFile;
extern QString wsExeDir;
extern QString wsVerMajor;
extern QString wsVerMinor;
extern QString wsVerRelease;
extern QString wsVerBuild;
extern QString wsVerMajorMinor;
extern QString wsRegKeyVersion;
extern QString wsIniFile;
extern QString wsExclIniFile;
extern QString wsSettingsDir;
extern QString wsHelpFile;

// Service objects, alive from procagent_Init / procmain_Init to procmain_Destroy.
extern QWidget* hMainWnd;
extern QIcon hProgIcon;
extern std::unique_ptr<TNTSettingsStorageW> MainSettings;
extern std::unique_ptr<TNTSettingsStorageW> ExclSettings;
extern std::unique_ptr<TLang> Lang;
extern std::unique_ptr<TTaskBarList> TaskBarList;

// Shell flags. `bTerminate` is set only by the main window; pages read it.
extern bool bUninstallRun;
extern bool bAutoScan;
extern bool bTranslateMode;
extern bool bDebugLog;
extern bool bStartAborted;
extern bool bTerminate;
extern bool bRebootPending;
extern bool bRestartAfterUpdate;

/// Whether an update check or its download runs (the update check sets it; none runs until then).
extern std::function<bool()> UpdateCheckRunning;

/// The handle the foundation's dialogs take for a window.
TWindowHandle WndHandle(QWidget* widget) noexcept;

/// The unit start-up: title, executable path and folder, version texts, the settings files of the
/// current machine. Call once the machine is open (the settings live in its data folder).
void InitShellGlobals();

/// Language text helpers (the texts of the language object; a missing object gives the error text).
QString LangI(int n);
QString LangM(int n);

/// Creates the service objects in order: help file, program icon, main settings, language.
void procagent_Init(QWidget* owner);
/// Frees the program icon, the language object and the main settings, in this order.
void procagent_Destroy();
/// Gives a language object the shell's language settings; false for none.
bool procagent_SetLangSettings(TLang* lang);
/// Replaces the file name by "DefLang" of section "Setup"; raises without main settings.
void procagent_LoadIniDefLang(QString& fileName);
/// Adds the macros and loads the language; false (after the English error box) when it failed.
bool procagent_LangInit(TLang* lang);

/// The program's message box: owner the main window, caption the program title. A help context
/// other than 0 gives a Help button (with MB_HELP) that opens that topic while the box stays.
int procagent_MsgDlg(const QString& text, std::uint32_t style, std::uint32_t helpContext);
int procagent_MsgDlgA(const QByteArray& text, std::uint32_t style, std::uint32_t helpContext);
/// Opens the help file at a topic (the data for HELP_CONTEXT, else the default) or at its
/// contents. Always true; without a help file nothing is shown.
bool procagent_ShowHelp(std::uint32_t defaultContext, std::uint32_t command, std::uintptr_t data);
/// The topic the last help request asked for (0: the contents); for the program's own checks.
std::uint32_t procagent_LastHelpTopic();
/// Opens an address with the shell; false (after message text 1) when it could not.
bool procagent_OpenURL(const QString& address);
/// Switches the function trace and sets the bug report's texts.
void procagent_SetDebugLog(bool on);
/// Creates the trace and bug-report handler and makes it the application's exception handler.
void procagent_InitExcptCatcher(QWidget* owner, std::function<void()> onYes, std::function<void()> onOk,
                                std::function<void()> onHelp);
void procagent_FreeExcptCatcher();
/// Opens the last bug report with the shell.
void procagent_OpenDumpFile();
/// Writes a bug report now, with the text in its message.
void procagent_SaveDebugLog(const QString& text);
/// Reads "TraceProcOnExcpt", "ExcptCatcherMaxCount" and "DateInstall" and applies them.
void procagent_LoadIniExcptSettings(TNTSettingsStorageW& storage);
/// "DateInstall" as read by the last procagent_LoadIniExcptSettings (whole day number).
extern std::int32_t iDateInstall;

} // namespace cvn
