/*
 * Carries out the shell's start-up steps on the services object: settings storages, icon and help
 * file, language object, update checker with its agent context, and task bar button. Each Init
 * step makes only what is missing, and its Free undoes it. procagent_Init runs the steps in a
 * fixed order and procagent_Destroy frees them. The rest opens addresses (web and mail through the
 * desktop, anything else through the shell verb "open"), sets up the trace and bug-report handler
 * together with a process-wide terminate hook kept in the shell state, and reads the
 * exception-related settings. InitShellGlobals must run before these steps, because they read the
 * paths it fills in.
 */
#include "shell/uProcAgent.h"

#include "shell/uShellState.h"

#include "CvnVersion.h"
#include "foundation/Fileman.h"
#include "foundation/Win7TaskBarListComp.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/lang.h"
#include "foundation/uFolders.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uPelloryIniFile.h"
#include "foundation/uProcLaunch.h"
#include "foundation/uStrTools.h"
#include "pagekit/uProcMain.h"
#include "platform/uCvnException.h"
#include "shell/chkupd.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStyle>
#include <QUrl>
#include <QWidget>

#include <exception>
#include <stdexcept>

namespace cvn {

// This returns the owning pointer itself, so callers can create, test and reset the checker
// through this one accessor.
std::unique_ptr<TCheckUpdate>& CheckUpdate(TCvnServices& services)
{
    return ShellState(services).CheckUpdate;
}

namespace {

// Stringizing takes two levels so that CVN_VERSION_MAJOR and the other macros expand to their
// numbers first. With one level the text would be the macro's name.
#define CVN_STR2(x) #x
#define CVN_STR(x) CVN_STR2(x)

const QString kReportQuestionOn = QStringLiteral("A full bug-report was created. Open it?");
const QString kReportQuestionOff =
    QStringLiteral("In order to send the report to the developers please restart the program and repeat the "
                   "steps to reproduce the error. A new full bug-report will be created.");

/// An exception nobody caught ends the program: the bug report first, then the usual end.
[[noreturn]] void ReportUncaught()
{
    // This is installed as the terminate handler. When terminate comes from an uncaught throw, the
    // pending exception goes to the bug report. Without one, the program only aborts.
    if (std::exception_ptr pending = std::current_exception())
        HandleApplicationException(pending);
    std::abort();
}

// Text that is not a whole number gives 0. For example, "12" gives 12, while "1a" or "" gives 0.
std::int32_t VersionNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// This is the default for "DateInstall" when the settings hold none.
std::int32_t TodayDays()
{
    const QDate d = QDate::currentDate();
    return OSEncodeDateDays(d.year(), d.month(), d.day());
}

} // namespace

void InitShellGlobals(TCvnServices& services)
{
    services.Shell().wsProgTitle = QString::fromUtf16(kProgTitleFixed);
    services.Shell().wsExeFile = GetExeFileNameW();
    services.Shell().wsExeDir = GetExeDirW();
    // The executable carries no version resource on this host: the build gives the numbers.
    services.Shell().wsVerMajor = QStringLiteral(CVN_STR(CVN_VERSION_MAJOR));
    services.Shell().wsVerMinor = QStringLiteral(CVN_STR(CVN_VERSION_MINOR));
    services.Shell().wsVerRelease = QStringLiteral(CVN_STR(CVN_VERSION_RELEASE));
    services.Shell().wsVerBuild = QStringLiteral(CVN_STR(CVN_VERSION_BUILD));
    // For example, major "3" and minor "1" give "3.1". Joined onto the program's key, this gives
    // each major.minor version its own registry key for the language setting.
    services.Shell().wsVerMajorMinor = services.Shell().wsVerMajor + QLatin1Char('.') + services.Shell().wsVerMinor;
    services.Shell().wsRegKeyVersion =
        PathJoinW(QStringLiteral("Software\\Valcor Software\\CVN"), services.Shell().wsVerMajorMinor);
    services.Settings().wsIniFile = GetMainSettingsFileW();
    services.Settings().wsExclIniFile = GetExclusionsSettingsFileW();
    // The help file is left empty here. procagent_InitIconAndHelp fills it only when the file
    // exists.
    services.Settings().wsSettingsDir.clear();
    services.Shell().wsHelpFile.clear();
}

void procagent_OpenSettings(TCvnServices& services)
{
    TTraceScope trace("procagent_OpenSettings");
    // Each storage is opened only when it is missing, so a second call keeps the storages that are
    // already open.
    if (!services.Settings().MainSettings)
        services.Settings().MainSettings = OpenSettingsFileW(services.Settings().wsIniFile);
    if (!services.Settings().ExclSettings) {
        TraceMsg("before TNTSettingsStorageW.Create(), IniFile");
        services.Settings().ExclSettings = OpenSettingsFileW(services.Settings().wsExclIniFile);
        TraceMsg("after TNTSettingsStorageW.Create()");
    }
}

void procagent_CloseSettings(TCvnServices& services)
{
    services.Settings().ExclSettings.reset();
    services.Settings().MainSettings.reset();
}

void procagent_InitIconAndHelp(TCvnServices& services)
{
    TTraceScope trace("procagent_InitIconAndHelp");
    // The icon is loaded once. The help file path below is rebuilt on every call.
    if (services.Shell().hProgIcon.isNull()) {
        // The program icon: the bundled "A1", else the style's application icon.
        services.Shell().hProgIcon = procmain_LoadIcon(QStringLiteral("A1"), 48);
        // The style's icon needs an application object. Without one, the placeholder stays.
        if (procmain_IconIsPlaceholder(services.Shell().hProgIcon) && qApp)
            services.Shell().hProgIcon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
        // The window icon is set only when the instance is a QApplication; a core-only application
        // has no windows.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::setWindowIcon(services.Shell().hProgIcon);
        SetMsgDlgUsrIcon(services.Shell().hProgIcon);
    }
    // The name is appended directly to wsExeDir, so that folder text must end with a separator.
    // When the file is missing, the path is cleared, and callers test it for emptiness.
    services.Shell().wsHelpFile = services.Shell().wsExeDir + QStringLiteral("help\\tolvane.chm");
    if (!FileExistsW(services.Shell().wsHelpFile))
        services.Shell().wsHelpFile.clear();
}

void procagent_FreeIconAndHelp(TCvnServices& services)
{
    services.Shell().hProgIcon = QIcon();
}

void procagent_InitLanguage(TCvnServices& services)
{
    TTraceScope trace("procagent_InitLanguage");
    // An existing language object is kept as it is; its answer hook and settings are not applied
    // again.
    if (services.Language().Lang)
        return;
    services.Language().Lang = std::make_unique<TLang>(QString::fromUtf16(kProgName));
    // Translation mode's changes are offered for saving into the language file when the language
    // object ends.
    services.Language().Lang->OnAnswer = [&services](TLangNotice kind, const QString& caption, const QString& text) {
        const QString body = caption.isEmpty() ? text : caption + QStringLiteral("\r\n\r\n") + text;
        switch (kind) {
        case TLangNotice::lnAskSave:
            return procagent_MsgDlg(services, body, MB_ICONQUESTION | MB_YESNO, 0) == IDYES;
        case TLangNotice::lnSaved:
            procagent_MsgDlg(services, body, MB_ICONINFORMATION, 0);
            return true;
        case TLangNotice::lnNotSaved:
            procagent_MsgDlg(services, body, MB_ICONWARNING, 0);
            return false;
        }
        return false;
    };
    // This fails only for a null object, which cannot happen right after make_unique.
    if (!procagent_SetLangSettings(services, services.Language().Lang.get()))
        TraceMsg("No language object to give the language settings");
    // A language that does not load has shown its English error box already.
    (void)procagent_LangInit(services, services.Language().Lang.get());
}

void procagent_FreeLanguage(TCvnServices& services)
{
    services.Language().Lang.reset();
}

void procagent_InitUpdateState(TCvnServices& services)
{
    TTraceScope trace("procagent_InitUpdateState");
    // The checker is made once. Its version numbers are copied into the update flow so that the
    // request and the checker agree, and "" or malformed parts become 0.
    if (!CheckUpdate(services)) {
        // The update checker knows the program's own version; the request sends the same numbers.
        CheckUpdate(services) = std::make_unique<TCheckUpdate>();
        CheckUpdate(services)->iVerMajor = VersionNumber(services.Shell().wsVerMajor);
        CheckUpdate(services)->iVerMinor = VersionNumber(services.Shell().wsVerMinor);
        CheckUpdate(services)->iVerRelease = VersionNumber(services.Shell().wsVerRelease);
        CheckUpdate(services)->iVerBuild = VersionNumber(services.Shell().wsVerBuild);
        TUpdateFlowState& flow = UpdateFlow(services);
        flow.iVerMajor = CheckUpdate(services)->iVerMajor;
        flow.iVerMinor = CheckUpdate(services)->iVerMinor;
        flow.iVerRelease = CheckUpdate(services)->iVerRelease;
        flow.iVerBuild = CheckUpdate(services)->iVerBuild;
    }
    // The agent and update procedures work on the same objects and folders as the shell.
    // The clock, the activity and the connection questions stay as they were set.
    TProcAgentContext& c = ProcAgentContext(services);
    c.hMainWnd = WndHandle(services.Shell().hMainWnd);
    c.ProgramDir = services.Shell().wsExeDir;
    c.TempDir = GetTempDirW();
    // What the scheduled scan starts: the executable this process runs from.
    c.ExeFile = GetRunningProgramFileW();
    // The opener keeps a reference to `services`; procagent_FreeUpdateState clears it.
    c.OpenURL = [&services](const QString& address) { return procagent_OpenURL(services, address); };
}

void procagent_FreeUpdateState(TCvnServices& services)
{
    TTraceScope trace("procagent_FreeUpdateState");
    TProcAgentContext& c = ProcAgentContext(services);
    // The context is emptied before the checker goes, so nothing reaches the shell's folders or
    // opener afterwards.
    c.hMainWnd = 0;
    c.ProgramDir.clear();
    c.TempDir.clear();
    c.ExeFile.clear();
    c.OpenURL = nullptr;
    // Its reads are stopped and their threads joined before the settings they would write go.
    if (CheckUpdate(services))
        CheckUpdate(services)->StopAndWait();
    CheckUpdate(services).reset();
}

void procagent_InitTaskBar(TCvnServices& services)
{
    TTraceScope trace("procagent_InitTaskBar");
    if (services.Shell().TaskBarList)
        return;
    // hMainWnd may still be null here; procagent_BindOwner passes the real window to the task bar
    // later. Errors always go to the trace, and they also show in a box only when the debug log is
    // on.
    services.Shell().TaskBarList = std::make_unique<TTaskBarList>(WndHandle(services.Shell().hMainWnd));
    if (!services.Shell().TaskBarList->LastError().isEmpty()) {
        TraceMsgW(QStringLiteral("TTaskBarList error: ") +
                  QString::fromUtf8(services.Shell().TaskBarList->LastError()));
        if (services.Shell().bDebugLog)
            procagent_MsgDlg(services, QString::fromUtf8(services.Shell().TaskBarList->LastError()), MB_ICONWARNING, 0);
    }
}

void procagent_FreeTaskBar(TCvnServices& services)
{
    services.Shell().TaskBarList.reset();
}

bool procagent_ServicesMade(TCvnServices& services)
{
    TTraceScope trace("procagent_ServicesMade");
    // The const reference selects the read-only accessors. The result is true only when all five
    // services exist.
    const TCvnServices& s = services;
    return s.Settings().MainSettings && s.Settings().ExclSettings && s.Language().Lang && CheckUpdate(services) &&
           s.Shell().TaskBarList;
}

void procagent_BindOwner(TCvnServices& services, QWidget* owner)
{
    TTraceScope trace("procagent_BindOwner");
    // The shell and the agent context get the same owner. The task bar is rebound only when it has
    // been made.
    services.Shell().hMainWnd = owner;
    ProcAgentContext(services).hMainWnd = WndHandle(owner);
    if (services.Shell().TaskBarList)
        services.Shell().TaskBarList->SetHandle(WndHandle(owner));
}

void procagent_Init(TCvnServices& services, QWidget* owner)
{
    TTraceScope trace("procagent_Init");
    // The owner is set before the steps, so the task bar and the agent context are created with
    // it.
    services.Shell().hMainWnd = owner;
    procagent_InitIconAndHelp(services);
    // Settings are opened before the language because procagent_SetLangSettings reads "DefLang"
    // only while the main settings are open.
    procagent_OpenSettings(services);
    procagent_InitLanguage(services);
    procagent_InitUpdateState(services);
    procagent_InitTaskBar(services);
    procagent_BindOwner(services, owner);
}

void procagent_Destroy(TCvnServices& services)
{
    TTraceScope trace("procagent_Destroy");
    // The checker's threads are stopped before the settings close, and the language, whose end may
    // ask through message boxes, goes while the settings still exist.
    procagent_FreeTaskBar(services);
    procagent_FreeUpdateState(services);
    procagent_FreeIconAndHelp(services);
    procagent_FreeLanguage(services);
    procagent_CloseSettings(services);
}

bool procagent_UpdateCheckRunning(TCvnServices& services)
{
    // This is false when there is no checker, and true while either the version read or the
    // download runs.
    return CheckUpdate(services) &&
           (CheckUpdate(services)->bThreadRunningCheckVer || CheckUpdate(services)->bThreadRunningDownload);
}

bool procagent_SetLangSettings(TCvnServices& services, TLang* lang)
{
    TTraceScope trace("procagent_SetLangSettings");
    if (!lang)
        return false;
    // "english.lan" is used unless the main settings name another file. Without main settings,
    // procagent_LoadIniDefLang would throw, so it is not called.
    QString file = QStringLiteral("english.lan");
    if (services.Settings().MainSettings)
        procagent_LoadIniDefLang(services, file);
    lang->LangFile = file;
    lang->FileExt = QStringLiteral(".lan");
    lang->SetPathToLangFiles(services.Shell().wsExeDir);
    lang->SettingsRoot = 1; // HKEY_CURRENT_USER
    lang->SettingsKey = services.Shell().wsRegKeyVersion;
    lang->SettingsValueName = QStringLiteral("DefLang");
    lang->SetSectionI(QStringLiteral("Interface"));
    lang->SetSectionM(QStringLiteral("Messages"));
    lang->FileEnciphered = false;
    lang->LangName = QStringLiteral("English");
    return true;
}

void procagent_LoadIniDefLang(TCvnServices& services, QString& fileName)
{
    TTraceScope trace("procagent_LoadIniDefLang");
    // A missing "DefLang" key returns the passed name, so the caller's default survives.
    if (!services.Settings().MainSettings)
        throw ESettingsException(QStringLiteral("NTSettingsStorageW not defined"));
    fileName =
        services.Settings().MainSettings->ReadString(QStringLiteral("Setup"), QStringLiteral("DefLang"), fileName);
}

bool procagent_LangInit(TCvnServices& services, TLang* lang)
{
    TTraceScope trace("procagent_LangInit");
    if (!lang)
        return false;
    lang->AddProgramMacros();
    // Any nonzero result counts as a failure. The English text is written inline because the
    // language's own texts could not be loaded.
    if (lang->LoadLanguage() != 0) {
        procagent_MsgDlgA(services,
                          "Error in language file. Please un-install and install the program again to correct "
                          "this problem.",
                          MB_ICONERROR, 0);
        return false;
    }
    return true;
}

bool IsWebAddress(const QString& address)
{
    // Strict parsing rejects malformed input. The scheme is compared in lower case, so "HTTPS:" is
    // accepted, while "file:" or a plain path is not a web address.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

bool procagent_OpenWebAddressOnDesktop(const QString& address)
{
    TTraceScope trace("procagent_OpenWebAddressOnDesktop");
    // An address belongs to the desktop's own opener (the browser or mail program the user chose),
    // never to the file layer of the machine.
    return IsWebAddress(address) && QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}

bool procagent_OpenURLA(TCvnServices& services, const QByteArray& address)
{
    return procagent_OpenURL(services, AnsiToWide(address));
}

bool procagent_OpenURL(TCvnServices& services, const QString& address)
{
    TTraceScope trace("procagent_OpenURL");
    // An empty address fails without any message.
    if (address.isEmpty())
        return false;
    if (IsWebAddress(address)) {
        if (procagent_OpenWebAddressOnDesktop(address))
            return true;
        procagent_MsgDlg(services, FormatWinW(LangM(services, kNoBrowserText), {address}), MB_ICONERROR, 0);
        return false;
    }
    // Any address that is not web or mail goes to the shell's "open" verb, owned by the main
    // window. When that fails, message text 1 names the address.
    if (!ShellExecW(WndHandle(services.Shell().hMainWnd), QStringLiteral("open"), address)) {
        procagent_MsgDlg(services, FormatWinW(LangM(services, 1), {address}), MB_ICONERROR, 0);
        return false;
    }
    return true;
}

void procagent_SetDebugLog(bool on)
{
    TTraceScope trace("procagent_SetDebugLog");
    SetTraceEnabled(on);
    TPelloryHandler* handler = TraceHandler();
    if (!handler)
        return;
    if (on) {
        // The caption note is appended only when it is missing, so switching the log on repeatedly
        // does not stack copies. The box asks to open the dump only when a Yes event is set.
        handler->wsMessageText = kReportQuestionOn;
        // The title names the address once, however often the log is switched on.
        const QString note = QStringLiteral(" - Please send this report to ") + QString::fromUtf16(kSupportAddress) +
                             QStringLiteral("\r\n") + QString(73, QLatin1Char('='));
        if (!handler->wsCaption.contains(note))
            handler->wsCaption += note;
        handler->bAskOpenDump = bool(handler->OnYes);
    } else {
        // With the log off, the box never offers to open a dump.
        handler->wsMessageText = kReportQuestionOff;
        handler->bAskOpenDump = false;
    }
    handler->MsgIconType = 1;
}

void procagent_InitExcptCatcher(TCvnServices& services, QWidget* owner, TReportBoxEvent onYes, TReportBoxEvent onOk,
                                TReportBoxEvent onHelp)
{
    // Without a handler, no terminate hook is installed.
    InitTraceHandler(WndHandle(owner));
    TPelloryHandler* handler = TraceHandler();
    if (!handler)
        return;
    handler->wsCaption = QString::fromUtf16(kProgTitleFixed);
    handler->OnYes = std::move(onYes);
    handler->OnOk = std::move(onOk);
    handler->OnHelp = std::move(onHelp);
    // The handler's texts follow the current debug log setting before the ini file and the folders
    // are applied.
    procagent_SetDebugLog(services.Shell().bDebugLog);
    {
        TPelloryIniFileReader reader(services.Shell().wsExeDir + QStringLiteral("pellory.ini"));
        reader.ApplyToHandler(*handler);
    }
    handler->AddFolder(services.Shell().wsExeDir);
    handler->AddIniFile(services.Shell().wsExeDir + QStringLiteral("*.CVN"));
    handler->bCatchExceptions = true;
    TShellState& state = ShellState(services);
    // The hook is installed only once. Installing it again would save ReportUncaught as the old
    // handler, and the free would then restore it.
    if (!state.TerminateInstalled) {
        state.OldTerminate = std::set_terminate(ReportUncaught);
        state.TerminateInstalled = true;
    }
}

void procagent_FreeExcptCatcher(TCvnServices& services)
{
    TShellState& state = ShellState(services);
    // The earlier terminate handler is restored before the trace handler is freed.
    if (state.TerminateInstalled) {
        std::set_terminate(state.OldTerminate);
        state.OldTerminate = nullptr;
        state.TerminateInstalled = false;
    }
    FreeTraceHandler();
}

void procagent_OpenDumpFile(TCvnServices& services)
{
    TTraceScope trace("procagent_OpenDumpFile");
    TPelloryHandler* handler = TraceHandler();
    if (!handler)
        return;
    // The full name of the last dump is opened with the shell. When that fails, message text 1
    // names the file.
    const QString file = handler->wsDumpFileNameFull();
    if (!ShellExecW(WndHandle(services.Shell().hMainWnd), QStringLiteral("open"), file))
        procagent_MsgDlg(services, FormatWinW(LangM(services, 1), {file}), MB_ICONERROR, 0);
}

void procagent_LoadIniExcptSettings(TCvnServices& services, TNTSettingsStorageW& storage)
{
    TTraceScope trace("procagent_LoadIniExcptSettings");
    // The current bDebugLog is the default, and only a true value changes anything: a false entry
    // does not switch an active log off.
    if (storage.ReadBool(QStringLiteral("Main"), QStringLiteral("TraceProcOnExcpt"), services.Shell().bDebugLog)) {
        services.Shell().bDebugLog = true;
        procagent_SetDebugLog(true);
    }
    std::int32_t maxCount = storage.ReadInteger(QStringLiteral("Main"), QStringLiteral("ExcptCatcherMaxCount"), -1);
    // A missing key (-1) or a value outside 0..99999 becomes 1000. For example, 0 is kept and
    // 100000 becomes 1000.
    if (maxCount < 0 || maxCount > 99999)
        maxCount = 1000;
    if (TPelloryHandler* handler = TraceHandler())
        handler->SetiMaxTraceLines(maxCount);
    std::int32_t& dateInstall = CheckVerSettings(services).DateInstall;
    dateInstall = storage.ReadInteger(QStringLiteral("Main"), QStringLiteral("DateInstall"), 0);
    // A zero or missing date becomes today, so the first start's day is taken. It is not written
    // back here.
    if (dateInstall == 0)
        dateInstall = TodayDays();
}

} // namespace cvn
