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

std::unique_ptr<TCheckUpdate>& CheckUpdate()
{
    return ShellState().CheckUpdate;
}

namespace {

#define CVN_STR2(x) #x
#define CVN_STR(x) CVN_STR2(x)

const QString kReportQuestionOn = QStringLiteral("A full bug-report was created. Open it?");
const QString kReportQuestionOff =
    QStringLiteral("In order to send the report to the developers please restart the program and repeat the "
                   "steps to reproduce the error. A new full bug-report will be created.");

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

void InitShellGlobals()
{
    Svc().Shell().wsProgTitle = QString::fromUtf16(kProgTitleFixed);
    Svc().Shell().wsExeFile = GetExeFileNameW();
    Svc().Shell().wsExeDir = GetExeDirW();
    // The executable carries no version resource on this host: the build gives the numbers.
    Svc().Shell().wsVerMajor = QStringLiteral(CVN_STR(CVN_VERSION_MAJOR));
    Svc().Shell().wsVerMinor = QStringLiteral(CVN_STR(CVN_VERSION_MINOR));
    Svc().Shell().wsVerRelease = QStringLiteral(CVN_STR(CVN_VERSION_RELEASE));
    Svc().Shell().wsVerBuild = QStringLiteral(CVN_STR(CVN_VERSION_BUILD));
    Svc().Shell().wsVerMajorMinor = Svc().Shell().wsVerMajor + QLatin1Char('.') + Svc().Shell().wsVerMinor;
    Svc().Shell().wsRegKeyVersion =
        PathJoinW(QStringLiteral("Software\\Valcor Software\\CVN"), Svc().Shell().wsVerMajorMinor);
    Svc().Settings().wsIniFile = GetMainSettingsFileW();
    Svc().Settings().wsExclIniFile = GetExclusionsSettingsFileW();
    Svc().Settings().wsSettingsDir.clear();
    Svc().Shell().wsHelpFile.clear();
}

void procagent_OpenSettings()
{
    TTraceScope trace("procagent_OpenSettings");
    if (!Svc().Settings().MainSettings)
        Svc().Settings().MainSettings = OpenSettingsFileW(Svc().Settings().wsIniFile);
    if (!Svc().Settings().ExclSettings) {
        TraceMsg("before TNTSettingsStorageW.Create(), IniFile");
        Svc().Settings().ExclSettings = OpenSettingsFileW(Svc().Settings().wsExclIniFile);
        TraceMsg("after TNTSettingsStorageW.Create()");
    }
}

void procagent_CloseSettings()
{
    Svc().Settings().ExclSettings.reset();
    Svc().Settings().MainSettings.reset();
}

void procagent_InitIconAndHelp()
{
    TTraceScope trace("procagent_InitIconAndHelp");
    if (Svc().Shell().hProgIcon.isNull()) {
        // The program icon: the bundled "A1", else the style's application icon.
        Svc().Shell().hProgIcon = procmain_LoadIcon(QStringLiteral("A1"), 48);
        if (procmain_IconIsPlaceholder(Svc().Shell().hProgIcon) && qApp)
            Svc().Shell().hProgIcon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::setWindowIcon(Svc().Shell().hProgIcon);
        SetMsgDlgUsrIcon(Svc().Shell().hProgIcon);
    }
    Svc().Shell().wsHelpFile = Svc().Shell().wsExeDir + QStringLiteral("help\\tolvane.chm");
    if (!FileExistsW(Svc().Shell().wsHelpFile))
        Svc().Shell().wsHelpFile.clear();
}

void procagent_FreeIconAndHelp()
{
    Svc().Shell().hProgIcon = QIcon();
}

void procagent_InitLanguage()
{
    TTraceScope trace("procagent_InitLanguage");
    if (Svc().Language().Lang)
        return;
    Svc().Language().Lang = std::make_unique<TLang>(QString::fromUtf16(kProgName));
    // Translation mode's changes are offered for saving into the language file when the language
    // object ends.
    Svc().Language().Lang->OnAnswer = [](TLangNotice kind, const QString& caption, const QString& text) {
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
    if (!procagent_SetLangSettings(Svc().Language().Lang.get()))
        TraceMsg("No language object to give the language settings");
    // A language that does not load has shown its English error box already.
    (void)procagent_LangInit(Svc().Language().Lang.get());
}

void procagent_FreeLanguage()
{
    Svc().Language().Lang.reset();
}

void procagent_InitUpdateState()
{
    TTraceScope trace("procagent_InitUpdateState");
    if (!CheckUpdate()) {
        // The update checker knows the program's own version; the request sends the same numbers.
        CheckUpdate() = std::make_unique<TCheckUpdate>();
        CheckUpdate()->iVerMajor = VersionNumber(Svc().Shell().wsVerMajor);
        CheckUpdate()->iVerMinor = VersionNumber(Svc().Shell().wsVerMinor);
        CheckUpdate()->iVerRelease = VersionNumber(Svc().Shell().wsVerRelease);
        CheckUpdate()->iVerBuild = VersionNumber(Svc().Shell().wsVerBuild);
        TUpdateFlowState& flow = UpdateFlow();
        flow.iVerMajor = CheckUpdate()->iVerMajor;
        flow.iVerMinor = CheckUpdate()->iVerMinor;
        flow.iVerRelease = CheckUpdate()->iVerRelease;
        flow.iVerBuild = CheckUpdate()->iVerBuild;
    }
    // The agent and update procedures work on the same objects and folders as the shell.
    // The clock, the activity and the connection questions stay as they were set.
    TProcAgentContext& c = ProcAgentContext();
    c.hMainWnd = WndHandle(Svc().Shell().hMainWnd);
    c.ProgramDir = Svc().Shell().wsExeDir;
    c.TempDir = GetTempDirW();
    // What the scheduled scan starts: the executable this process runs from.
    c.ExeFile = GetRunningProgramFileW();
    c.OpenURL = [](const QString& address) { return procagent_OpenURL(address); };
}

void procagent_FreeUpdateState()
{
    TTraceScope trace("procagent_FreeUpdateState");
    TProcAgentContext& c = ProcAgentContext();
    c.hMainWnd = 0;
    c.ProgramDir.clear();
    c.TempDir.clear();
    c.ExeFile.clear();
    c.OpenURL = nullptr;
    // Its reads are stopped and their threads joined before the settings they would write go.
    if (CheckUpdate())
        CheckUpdate()->StopAndWait();
    CheckUpdate().reset();
}

void procagent_InitTaskBar()
{
    TTraceScope trace("procagent_InitTaskBar");
    if (Svc().Shell().TaskBarList)
        return;
    Svc().Shell().TaskBarList = std::make_unique<TTaskBarList>(WndHandle(Svc().Shell().hMainWnd));
    if (!Svc().Shell().TaskBarList->LastError().isEmpty()) {
        TraceMsgW(QStringLiteral("TTaskBarList error: ") + QString::fromUtf8(Svc().Shell().TaskBarList->LastError()));
        if (Svc().Shell().bDebugLog)
            procagent_MsgDlg(QString::fromUtf8(Svc().Shell().TaskBarList->LastError()), MB_ICONWARNING, 0);
    }
}

void procagent_FreeTaskBar()
{
    Svc().Shell().TaskBarList.reset();
}

bool procagent_ServicesMade()
{
    TTraceScope trace("procagent_ServicesMade");
    const TCvnServices& s = Svc();
    return s.Settings().MainSettings && s.Settings().ExclSettings && s.Language().Lang && CheckUpdate() &&
           s.Shell().TaskBarList;
}

void procagent_BindOwner(QWidget* owner)
{
    TTraceScope trace("procagent_BindOwner");
    Svc().Shell().hMainWnd = owner;
    ProcAgentContext().hMainWnd = WndHandle(owner);
    if (Svc().Shell().TaskBarList)
        Svc().Shell().TaskBarList->SetHandle(WndHandle(owner));
}

void procagent_Init(QWidget* owner)
{
    TTraceScope trace("procagent_Init");
    Svc().Shell().hMainWnd = owner;
    procagent_InitIconAndHelp();
    procagent_OpenSettings();
    procagent_InitLanguage();
    procagent_InitUpdateState();
    procagent_InitTaskBar();
    procagent_BindOwner(owner);
}

void procagent_Destroy()
{
    TTraceScope trace("procagent_Destroy");
    procagent_FreeTaskBar();
    procagent_FreeUpdateState();
    procagent_FreeIconAndHelp();
    procagent_FreeLanguage();
    procagent_CloseSettings();
}

bool procagent_UpdateCheckRunning()
{
    return CheckUpdate() && (CheckUpdate()->bThreadRunningCheckVer || CheckUpdate()->bThreadRunningDownload);
}

bool procagent_SetLangSettings(TLang* lang)
{
    TTraceScope trace("procagent_SetLangSettings");
    if (!lang)
        return false;
    QString file = QStringLiteral("english.lan");
    if (Svc().Settings().MainSettings)
        procagent_LoadIniDefLang(file);
    lang->LangFile = file;
    lang->FileExt = QStringLiteral(".lan");
    lang->SetPathToLangFiles(Svc().Shell().wsExeDir);
    lang->SettingsRoot = 1; // HKEY_CURRENT_USER
    lang->SettingsKey = Svc().Shell().wsRegKeyVersion;
    lang->SettingsValueName = QStringLiteral("DefLang");
    lang->SetSectionI(QStringLiteral("Interface"));
    lang->SetSectionM(QStringLiteral("Messages"));
    lang->FileEnciphered = false;
    lang->LangName = QStringLiteral("English");
    return true;
}

void procagent_LoadIniDefLang(QString& fileName)
{
    TTraceScope trace("procagent_LoadIniDefLang");
    if (!Svc().Settings().MainSettings)
        throw ESettingsException(QStringLiteral("NTSettingsStorageW not defined"));
    fileName = Svc().Settings().MainSettings->ReadString(QStringLiteral("Setup"), QStringLiteral("DefLang"), fileName);
}

bool procagent_LangInit(TLang* lang)
{
    TTraceScope trace("procagent_LangInit");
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

bool IsWebAddress(const QString& address)
{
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

bool procagent_OpenURLA(const QByteArray& address)
{
    return procagent_OpenURL(AnsiToWide(address));
}

bool procagent_OpenURL(const QString& address)
{
    TTraceScope trace("procagent_OpenURL");
    if (address.isEmpty())
        return false;
    if (IsWebAddress(address)) {
        if (procagent_OpenWebAddressOnDesktop(address))
            return true;
        procagent_MsgDlg(FormatWinW(LangM(kNoBrowserText), {address}), MB_ICONERROR, 0);
        return false;
    }
    if (!ShellExecW(WndHandle(Svc().Shell().hMainWnd), QStringLiteral("open"), address)) {
        procagent_MsgDlg(FormatWinW(LangM(1), {address}), MB_ICONERROR, 0);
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
    procagent_SetDebugLog(Svc().Shell().bDebugLog);
    {
        TPelloryIniFileReader reader(Svc().Shell().wsExeDir + QStringLiteral("pellory.ini"));
        reader.ApplyToHandler(*handler);
    }
    handler->AddFolder(Svc().Shell().wsExeDir);
    handler->AddIniFile(Svc().Shell().wsExeDir + QStringLiteral("*.CVN"));
    handler->bCatchExceptions = true;
    TShellState& state = ShellState();
    if (!state.TerminateInstalled) {
        state.OldTerminate = std::set_terminate(ReportUncaught);
        state.TerminateInstalled = true;
    }
}

void procagent_FreeExcptCatcher()
{
    TShellState& state = ShellState();
    if (state.TerminateInstalled) {
        std::set_terminate(state.OldTerminate);
        state.OldTerminate = nullptr;
        state.TerminateInstalled = false;
    }
    FreeTraceHandler();
}

void procagent_OpenDumpFile()
{
    TTraceScope trace("procagent_OpenDumpFile");
    TPelloryHandler* handler = TraceHandler();
    if (!handler)
        return;
    const QString file = handler->wsDumpFileNameFull();
    if (!ShellExecW(WndHandle(Svc().Shell().hMainWnd), QStringLiteral("open"), file))
        procagent_MsgDlg(FormatWinW(LangM(1), {file}), MB_ICONERROR, 0);
}

void procagent_LoadIniExcptSettings(TNTSettingsStorageW& storage)
{
    TTraceScope trace("procagent_LoadIniExcptSettings");
    if (storage.ReadBool(QStringLiteral("Main"), QStringLiteral("TraceProcOnExcpt"), Svc().Shell().bDebugLog)) {
        Svc().Shell().bDebugLog = true;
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
