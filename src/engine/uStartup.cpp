#include "engine/uStartup.h"

#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "foundation/Fileman.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uPelloryIniFile.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "platform/uCvnException.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinFiles.h"

#include <QFileInfo>

#include <cstdlib>

namespace cvn {

namespace {

TStartup* g_current = nullptr;

const QString kMainSection = QStringLiteral("Main");

/// The catcher of exceptions that nobody caught: the bug report first, then the usual end.
[[noreturn]] void ReportUncaught()
{
    if (std::exception_ptr pending = std::current_exception())
        HandleApplicationException(pending);
    std::abort();
}

} // namespace

TStartup::TStartup(TStartupOptions options) : m_options(std::move(options)), m_debug(m_options.debug) {}

TStartup::~TStartup()
{
    Close();
}

bool TStartup::Open(const QString& machineFolder, QString* error)
{
    QString dummy;
    QString& why = error ? *error : dummy;
    Close();
    if (g_current)
        g_current->Close();

    // 1. The machine.
    QString folder = machineFolder;
    if (folder.isEmpty()) {
        folder = TMachine::SelectFolder(&m_selection);
        if (folder.isEmpty()) {
            why = m_selection;
            return false;
        }
    } else {
        m_selection = QStringLiteral("machine: %1").arg(folder);
    }
    if (!QFileInfo(folder).isDir()) {
        why = QStringLiteral("no machine folder: %1").arg(folder);
        return false;
    }
    try {
        m_folder = TMachine::Open(folder).Folder();
    } catch (const ECvnException& e) {
        why = QStringLiteral("the machine %1 cannot be opened: %2").arg(folder, e.Message());
        return false;
    }
    m_open = true;
    g_current = this;

    // 2. The OS facts of the machine.
    InitOSInfo();
    InitSysTools();
    // 3. Its environment, built now so that nothing of a machine opened before is seen.
    ResetMachineEnvironment();
    (void)MachineEnvironment();
    // 4. Special folders are read from the machine on each use; the current folder is ours, and
    // a folder of the machine before may not exist on this one.
    (void)SetCurrentDirectoryW(QStringLiteral("C:\\"));
    // What writers killed on the way left in the program's own folders goes; a live writer's file stays.
    (void)RemoveDeadOwnTemporaries();
    // 5. The path checker's tables: drives and variables of this machine.
    InitFilePathCheck();
    // 6. The user hives the next scan reads from HKEY_USERS.
    ClearUserHives();
    // 7. The trace handler and the exception catcher.
    if (m_options.traceHandler)
        OpenTrace();
    // 8 and after: the steps of the owner, in the order added.
    if (!OpenSteps(why)) {
        Close();
        return false;
    }
    return true;
}

void TStartup::AddStep(TStartupStep step)
{
    m_steps.push_back(std::move(step));
}

QStringList TStartup::StepNames() const
{
    QStringList names;
    for (const TStartupStep& step : m_steps)
        names << step.name;
    return names;
}

bool TStartup::OpenSteps(QString& why)
{
    for (m_stepsOpen = 0; m_stepsOpen < m_steps.size(); ++m_stepsOpen) {
        const TStartupStep& step = m_steps[m_stepsOpen];
        try {
            if (step.open)
                step.open();
        } catch (const std::exception& e) {
            why = QStringLiteral("the start-up step \"%1\" failed: %2").arg(step.name, QString::fromUtf8(e.what()));
            return false;
        }
    }
    return true;
}

void TStartup::CloseSteps() noexcept
{
    // Every step closes, whatever one before it threw: each owns what it made.
    while (m_stepsOpen > 0) {
        const TStartupStep& step = m_steps[--m_stepsOpen];
        if (!step.close)
            continue;
        try {
            step.close();
        } catch (const std::exception& e) {
            TraceMsgW(
                QStringLiteral("start-up step \"%1\" did not close: %2").arg(step.name, QString::fromUtf8(e.what())));
        }
    }
}

void TStartup::Close()
{
    if (!m_open)
        return;
    CloseSteps();
    CloseTrace();
    ClearUserHives();
    // The tables, the environment and the current folder are kept per machine: they are made
    // again by the next Open, or on first use of the next machine opened otherwise.
    ResetMachineEnvironment();
    if (TMachine::HasCurrent() && TMachine::Current().Folder() == m_folder)
        TMachine::Close();
    InitFilePathCheck(); // forgets the closed machine's drives
    m_open = false;
    m_folder.clear();
    if (g_current == this)
        g_current = nullptr;
}

QString TStartup::ReadOnlyReason() const
{
    if (!m_open || !TMachine::HasCurrent() || TMachine::Current().Folder() != m_folder)
        return {};
    return TMachine::Current().Registry().ReadOnlyReason();
}

int TStartup::TraceLinesFromSetting(int value) noexcept
{
    return value < 0 || value > 99999 ? 1000 : value;
}

TStartup* TStartup::Current() noexcept
{
    return g_current;
}

void TStartup::SetDebugMode(bool on)
{
    m_debug = on;
    SetTraceEnabled(on);
    TPelloryHandler* handler = TraceHandler();
    if (!handler)
        return;
    if (on) {
        handler->wsMessageText = QStringLiteral("A full bug-report was created. Open it?");
        // The title names the address once, however often the mode is switched on.
        const QString note = QStringLiteral(" - Please send this report to ") + m_options.supportAddress +
                             QStringLiteral("\r\n") + QString(73, QLatin1Char('='));
        if (!handler->wsCaption.contains(note))
            handler->wsCaption += note;
        handler->bAskOpenDump = static_cast<bool>(handler->OnYes);
    } else {
        handler->wsMessageText = QStringLiteral(
            "In order to send the report to the developers please restart the program and repeat the steps to "
            "reproduce the error. A new full bug-report will be created.");
        handler->bAskOpenDump = false;
    }
    handler->MsgIconType = 1;
}

void TStartup::OpenTrace()
{
    InitTraceHandler(0);
    m_traceMade = true;
    TPelloryHandler& handler = *TraceHandler();
    handler.wsCaption = m_options.caption;
    handler.OnYes = m_options.onYes;
    handler.OnOk = m_options.onOk;

    // The settings of the bug report: the debug mode as started, "pellory.ini" and what the report
    // describes of the program folder.
    SetDebugMode(m_options.debug);
    const QString programFolder = GetExeDirW();
    if (!programFolder.isEmpty()) {
        TPelloryIniFileReader reader(PathJoinW(programFolder, QStringLiteral("pellory.ini")));
        reader.ApplyToHandler(handler);
        (void)handler.AddFolder(programFolder);
        (void)handler.AddIniFile(PathJoinW(programFolder, QStringLiteral("*.CVN")));
    }
    handler.bCatchExceptions = m_options.catchExceptions;
    if (m_options.catchExceptions)
        m_oldTerminate = std::set_terminate(ReportUncaught);

    // The main settings' part in it; reading creates nothing.
    TNTSettingsStorageW settings(GetMainSettingsFileW(), TStorageKind::skIniFile);
    settings.EnsureLoaded();
    if (settings.ReadBool(kMainSection, QStringLiteral("TraceProcOnExcpt"), m_debug) && !m_debug)
        SetDebugMode(true);
    handler.SetiMaxTraceLines(
        TraceLinesFromSetting(settings.ReadInteger(kMainSection, QStringLiteral("ExcptCatcherMaxCount"), -1)));
}

void TStartup::CloseTrace() noexcept
{
    if (!m_traceMade)
        return;
    if (m_options.catchExceptions)
        std::set_terminate(m_oldTerminate);
    m_oldTerminate = nullptr;
    FreeTraceHandler();
    // The switch starts on in every process; the next start-up begins from there.
    SetTraceEnabled(true);
    m_traceMade = false;
}

} // namespace cvn
