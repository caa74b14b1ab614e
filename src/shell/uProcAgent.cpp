#include "shell/uProcAgent.h"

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
#include "platform/uCvnException.h"
#include "shell/chkupd.h"
#include "shell/uProcMain.h"

#include <QApplication>
#include <QDate>
#include <QFileInfo>
#include <QStyle>
#include <QWidget>

#include <exception>
#include <stdexcept>

namespace cvn {

QString wsProgTitle = QString::fromUtf16(kProgTitleFixed);
QString wsExeFile;
QString wsExeDir;
QString wsVerMajor;
QString wsVerMinor;
QString wsVerRelease;
QString wsVerBuild;
QString wsVerMajorMinor;
QString wsRegKeyVersion;
QString wsIniFile;
QString wsExclIniFile;
QString wsSettingsDir;
QString wsHelpFile;

QWidget* hMainWnd = nullptr;
QIcon hProgIcon;
std::unique_ptr<TNTSettingsStorageW> MainSettings;
std::unique_ptr<TNTSettingsStorageW> ExclSettings;
std::unique_ptr<TLang> Lang;
std::unique_ptr<TTaskBarList> TaskBarList;
std::unique_ptr<TCheckUpdate> CheckUpdate;

bool bUninstallRun = false;
bool bAutoScan = false;
bool bTranslateMode = false;
bool bDebugLog = false;
bool bStartAborted = false;
bool bTerminate = false;
bool bRebootPending = false;
bool bRestartAfterUpdate = false;

namespace {

#define CVN_STR2(x) #x
#define CVN_STR(x) CVN_STR2(x)

const QString kReportQuestionOn = QStringLiteral("A full bug-report was created. Open it?");
const QString kReportQuestionOff =
    QStringLiteral("In order to send the report to the developers please restart the program and repeat the "
                   "steps to reproduce the error. A new full bug-report will be created.");

std::uint32_t g_lastHelpTopic = 0;

/// The terminate handler before the shell's catcher replaced it (null while none is installed).
std::terminate_handler g_oldTerminate = nullptr;
bool g_terminateInstalled = false;

/// An exception nobody caught ends the program: the bug report first, then the usual end.
[[noreturn]] void ReportUncaught()
{
    if (std::exception_ptr pending = std::current_exception())
        HandleApplicationException(pending);
    std::abort();
}

std::int32_t VersionNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

std::int32_t TodayDays()
{
    const QDate d = QDate::currentDate();
    return OSEncodeDateDays(d.year(), d.month(), d.day());
}

} // namespace

TWindowHandle WndHandle(QWidget* widget) noexcept
{
    return reinterpret_cast<TWindowHandle>(widget);
}

void InitShellGlobals()
{
    wsProgTitle = QString::fromUtf16(kProgTitleFixed);
    wsExeFile = GetExeFileNameW();
    wsExeDir = GetExeDirW();
    // The executable carries no version resource on this host: the build gives the numbers.
    wsVerMajor = QStringLiteral(CVN_STR(CVN_VERSION_MAJOR));
    wsVerMinor = QStringLiteral(CVN_STR(CVN_VERSION_MINOR));
    wsVerRelease = QStringLiteral(CVN_STR(CVN_VERSION_RELEASE));
    wsVerBuild = QStringLiteral(CVN_STR(CVN_VERSION_BUILD));
    wsVerMajorMinor = wsVerMajor + QLatin1Char('.') + wsVerMinor;
    wsRegKeyVersion = PathJoinW(QStringLiteral("Software\\Valcor Software\\CVN"), wsVerMajorMinor);
    wsIniFile = GetMainSettingsFileW();
    wsExclIniFile = GetExclusionsSettingsFileW();
    wsSettingsDir.clear();
    wsHelpFile.clear();
}

QString LangI(int n)
{
    return Lang ? Lang->GetTextIW(n) : QString::fromUtf16(kLangErrorTextW);
}

QString LangM(int n)
{
    return Lang ? Lang->GetTextMW(n) : QString::fromUtf16(kLangErrorTextW);
}

void procagent_Init(QWidget* owner)
{
    hMainWnd = owner;
    // The program icon: the bundled "A1", else the style's application icon.
    hProgIcon = procmain_LoadIcon(QStringLiteral("A1"), 48);
    if (procmain_IconIsPlaceholder(hProgIcon) && qApp)
        hProgIcon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setWindowIcon(hProgIcon);
    SetMsgDlgUsrIcon(hProgIcon);

    wsHelpFile = wsExeDir + QStringLiteral("help\\tolvane.chm");
    if (!FileExistsW(wsHelpFile))
        wsHelpFile.clear();

    MainSettings = OpenSettingsFileW(wsIniFile);
    SetNTSettingsStorageW(MainSettings.get());

    // The update checker knows the program's own version; the request sends the same numbers.
    CheckUpdate = std::make_unique<TCheckUpdate>();
    CheckUpdate->iVerMajor = VersionNumber(wsVerMajor);
    CheckUpdate->iVerMinor = VersionNumber(wsVerMinor);
    CheckUpdate->iVerRelease = VersionNumber(wsVerRelease);
    CheckUpdate->iVerBuild = VersionNumber(wsVerBuild);
    TUpdateFlowState& flow = UpdateFlow();
    flow.iVerMajor = CheckUpdate->iVerMajor;
    flow.iVerMinor = CheckUpdate->iVerMinor;
    flow.iVerRelease = CheckUpdate->iVerRelease;
    flow.iVerBuild = CheckUpdate->iVerBuild;

    Lang = std::make_unique<TLang>(QString::fromUtf16(kProgName));
    // Translation mode's changes are offered for saving into the language file when the language
    // object ends.
    Lang->OnAnswer = [](TLangNotice kind, const QString& caption, const QString& text) {
        const QString body = caption.isEmpty() ? text : caption + QStringLiteral("\r\n\r\n") + text;
        switch (kind) {
        case TLangNotice::lnAskSave:
            return procagent_MsgDlg(body, MB_ICONQUESTION | MB_YESNO, 0) == IDYES;
        case TLangNotice::lnSaved:
            procagent_MsgDlg(body, MB_ICONINFORMATION, 0);
            return true;
        case TLangNotice::lnNotSaved:
            procagent_MsgDlg(body, MB_ICONWARNING, 0);
            return false;
        }
        return false;
    };
    procagent_SetLangSettings(Lang.get());

    // The agent and update procedures work on the same objects and folders as the shell.
    // The clock, the activity and the connection questions stay as they were set.
    TProcAgentContext& c = ProcAgentContext();
    c.MainSettings = MainSettings.get();
    c.Lang = Lang.get();
    c.hMainWnd = WndHandle(owner);
    c.ProgramDir = wsExeDir;
    c.TempDir = GetTempDirW();
    c.ExeFile = wsExeFile;
    c.OpenURL = [](const QString& address) { return procagent_OpenURL(address); };

    procagent_LangInit(Lang.get());
}

void procagent_Destroy()
{
    TProcAgentContext& c = ProcAgentContext();
    c.MainSettings = nullptr;
    c.Lang = nullptr;
    c.hMainWnd = 0;
    c.ProgramDir.clear();
    c.TempDir.clear();
    c.ExeFile.clear();
    c.OpenURL = nullptr;
    hProgIcon = QIcon();
    Lang.reset();
    // Its reads are stopped and their threads joined before the settings they would write go.
    if (CheckUpdate)
        CheckUpdate->StopAndWait();
    CheckUpdate.reset();
    SetNTSettingsStorageW(nullptr);
    MainSettings.reset();
}

bool procagent_UpdateCheckRunning()
{
    return CheckUpdate && (CheckUpdate->bThreadRunningCheckVer || CheckUpdate->bThreadRunningDownload);
}

bool procagent_SetLangSettings(TLang* lang)
{
    if (!lang)
        return false;
    QString file = QStringLiteral("english.lan");
    if (MainSettings)
        procagent_LoadIniDefLang(file);
    lang->LangFile = file;
    lang->FileExt = QStringLiteral(".lan");
    lang->SetPathToLangFiles(wsExeDir);
    lang->SettingsRoot = 1; // HKEY_CURRENT_USER
    lang->SettingsKey = wsRegKeyVersion;
    lang->SettingsValueName = QStringLiteral("DefLang");
    lang->SetSectionI(QStringLiteral("Interface"));
    lang->SetSectionM(QStringLiteral("Messages"));
    lang->FileEnciphered = false;
    lang->LangName = QStringLiteral("English");
    return true;
}

void procagent_LoadIniDefLang(QString& fileName)
{
    if (!MainSettings)
        throw ESettingsException(QStringLiteral("NTSettingsStorageW not defined"));
    fileName = MainSettings->ReadString(QStringLiteral("Setup"), QStringLiteral("DefLang"), fileName);
}

bool procagent_LangInit(TLang* lang)
{
    if (!lang)
        return false;
    lang->AddMacro(QStringLiteral("%FULLPROGNAME%"), QString::fromUtf16(kProgName));
    lang->AddMacro(QStringLiteral("%SHORTPROGNAME%"), QStringLiteral("CVN"));
    if (lang->LoadLanguage() != 0) {
        procagent_MsgDlgA("Error in language file. Please un-install and install the program again to correct "
                          "this problem.",
                          MB_ICONERROR, 0);
        return false;
    }
    return true;
}

int procagent_MsgDlg(const QString& text, std::uint32_t style, std::uint32_t helpContext)
{
    const QString caption = QString::fromUtf16(kProgTitleFixed);
    if (helpContext != 0)
        return MsgBoxIndirectW(WndHandle(hMainWnd), text, caption, style, helpContext,
                               [](const THelpInfo& info) { procagent_ShowHelp(info.HelpContextId, 0, 0); });
    return MsgBoxW(WndHandle(hMainWnd), text, caption, style & ~MB_HELP);
}

int procagent_MsgDlgA(const QByteArray& text, std::uint32_t style, std::uint32_t helpContext)
{
    return procagent_MsgDlg(QString::fromUtf8(text), style, helpContext);
}

bool procagent_ShowHelp(std::uint32_t defaultContext, std::uint32_t command, std::uintptr_t data)
{
    constexpr std::uint32_t HELP_CONTEXT = 1;
    const std::uint32_t topic = (command == HELP_CONTEXT && data != 0) ? std::uint32_t(data) : defaultContext;
    g_lastHelpTopic = topic;
    TraceMsgW(QStringLiteral("procagent_ShowHelp: topic %1").arg(topic));
    // The compiled help has no viewer on this host: the file is handed to the shell, which
    // opens it with whatever the desktop offers. Without the file nothing is shown.
    if (!wsHelpFile.isEmpty())
        ShellExecW(WndHandle(hMainWnd), QStringLiteral("open"), wsHelpFile);
    return true;
}

std::uint32_t procagent_LastHelpTopic()
{
    return g_lastHelpTopic;
}

bool procagent_OpenURL(const QString& address)
{
    if (address.isEmpty())
        return false;
    if (!ShellExecW(WndHandle(hMainWnd), QStringLiteral("open"), address)) {
        procagent_MsgDlg(FormatWinW(LangM(1), {address}), MB_ICONERROR, 0);
        return false;
    }
    return true;
}

void procagent_SetDebugLog(bool on)
{
    SetTraceEnabled(on);
    TPelloryHandler* handler = TraceHandler();
    if (!handler)
        return;
    if (on) {
        handler->wsMessageText = kReportQuestionOn;
        handler->wsCaption += QStringLiteral(" - Please send this report to ") + QString::fromUtf16(kSupportAddress) +
                              QStringLiteral("\r\n") + QString(73, QLatin1Char('='));
        handler->bAskOpenDump = bool(handler->OnYes);
    } else {
        handler->wsMessageText = kReportQuestionOff;
        handler->bAskOpenDump = false;
    }
    handler->MsgIconType = 1;
}

void procagent_InitExcptCatcher(QWidget* owner, std::function<void()> onYes, std::function<void()> onOk,
                                std::function<void()> onHelp)
{
    InitTraceHandler(WndHandle(owner));
    TPelloryHandler* handler = TraceHandler();
    if (!handler)
        return;
    handler->wsCaption = QString::fromUtf16(kProgTitleFixed);
    handler->OnYes = onYes ? [onYes](TPelloryHandler&) { onYes(); } : std::function<void(TPelloryHandler&)>();
    handler->OnOk = onOk ? [onOk](TPelloryHandler&) { onOk(); } : std::function<void(TPelloryHandler&)>();
    handler->OnHelp = onHelp ? [onHelp](TPelloryHandler&) { onHelp(); } : std::function<void(TPelloryHandler&)>();
    procagent_SetDebugLog(bDebugLog);
    {
        TPelloryIniFileReader reader(wsExeDir + QStringLiteral("pellory.ini"));
        reader.ApplyToHandler(*handler);
    }
    handler->AddFolder(wsExeDir);
    handler->AddIniFile(wsExeDir + QStringLiteral("*.CVN"));
    handler->bCatchExceptions = true;
    if (!g_terminateInstalled) {
        g_oldTerminate = std::set_terminate(ReportUncaught);
        g_terminateInstalled = true;
    }
}

void procagent_FreeExcptCatcher()
{
    if (g_terminateInstalled) {
        std::set_terminate(g_oldTerminate);
        g_oldTerminate = nullptr;
        g_terminateInstalled = false;
    }
    FreeTraceHandler();
}

void procagent_OpenDumpFile()
{
    TPelloryHandler* handler = TraceHandler();
    if (!handler)
        return;
    const QString file = handler->wsDumpFileNameFull();
    if (!ShellExecW(WndHandle(hMainWnd), QStringLiteral("open"), file))
        procagent_MsgDlg(FormatWinW(LangM(1), {file}), MB_ICONERROR, 0);
}

void procagent_SaveDebugLog(const QString& text)
{
    TPelloryHandler* handler = TraceHandler();
    if (!handler)
        return;
    const std::runtime_error error(
        (QStringLiteral("DEBUG LOG: ") + text + QStringLiteral("\r\nWriting log file.")).toUtf8().toStdString());
    const std::uint8_t severity = handler->MsgIconType;
    handler->MsgIconType = 2;
    TraceMsg("-- saving log file --");
    try {
        handler->HandleException(nullptr, &error);
    } catch (...) {
        handler->MsgIconType = severity;
        throw;
    }
    handler->MsgIconType = severity;
}

void procagent_LoadIniExcptSettings(TNTSettingsStorageW& storage)
{
    if (storage.ReadBool(QStringLiteral("Main"), QStringLiteral("TraceProcOnExcpt"), bDebugLog)) {
        bDebugLog = true;
        procagent_SetDebugLog(true);
    }
    std::int32_t maxCount = storage.ReadInteger(QStringLiteral("Main"), QStringLiteral("ExcptCatcherMaxCount"), -1);
    if (maxCount < 0 || maxCount > 99999)
        maxCount = 1000;
    if (TPelloryHandler* handler = TraceHandler())
        handler->SetiMaxTraceLines(maxCount);
    std::int32_t& dateInstall = CheckVerSettings().DateInstall;
    dateInstall = storage.ReadInteger(QStringLiteral("Main"), QStringLiteral("DateInstall"), 0);
    if (dateInstall == 0)
        dateInstall = TodayDays();
}

} // namespace cvn
