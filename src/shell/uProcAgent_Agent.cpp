/*
 * Locates, starts and stops the agent executable, keeps its autostart value in a Run key of the
 * machine or the user hive, and stores agent options in the "Main" section. The accessors all
 * reach shared state through ShellState(services), so the helpers here only read or change that
 * one object. Text lookups fall back to a fixed error text while no language is loaded. Autostart
 * prefers the machine hive and falls back to the user hive, and it drops the user copy when both
 * hives hold the agent.
 */
#include "shell/uProcAgent.h"

#include "shell/uShellState.h"

#include "foundation/lang.h"
#include "foundation/uIPCSend.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uProcLaunch.h"
#include "foundation/uStrTools.h"

namespace cvn {

namespace {

const QString kSectionMain = QStringLiteral("Main");

QString RunKey()
{
    return QString::fromUtf16(kRunKeyPath);
}

QString RunValue()
{
    return QString::fromUtf16(kAgentRunValue);
}

} // namespace

TProcAgentContext& ProcAgentContext(TCvnServices& services)
{
    return ShellState(services).ProcAgent;
}

TNTSettingsStorageW* ProcAgentSettings(TCvnServices& services)
{
    return services.Settings().MainSettings.get();
}

const TLang* ProcAgentLang(TCvnServices& services)
{
    return services.Language().Lang.get();
}

QString ProcAgentTextI(TCvnServices& services, int n)
{
    const TLang* lang = ProcAgentLang(services);
    return lang ? lang->GetTextIW(n) : QString::fromUtf16(kLangErrorTextW);
}

QString ProcAgentTextM(TCvnServices& services, int n)
{
    const TLang* lang = ProcAgentLang(services);
    return lang ? lang->GetTextMW(n) : QString::fromUtf16(kLangErrorTextW);
}

TWindowHandle ProcAgentOwner(TCvnServices& services)
{
    // A shell main window takes precedence; the context's window is the owner only while the shell
    // has none.
    return services.Shell().hMainWnd ? WndHandle(services.Shell().hMainWnd) : ProcAgentContext(services).hMainWnd;
}

TAgentSettings& AgentSettings(TCvnServices& services)
{
    return ShellState(services).Agent;
}

QString AgentExePath(TCvnServices& services)
{
    QString dir = ProcAgentContext(services).ProgramDir;
    // An empty ProgramDir falls back to the executable's own folder; IncludeTrailingBackslashW
    // keeps a separator between folder and file name.
    if (dir.isEmpty())
        dir = GetExeDirW();
    return IncludeTrailingBackslashW(dir) + QString::fromUtf16(kAgentExeName);
}

bool procagent_AgentAvailable(TCvnServices& services)
{
    return FileExistsW(AgentExePath(services));
}

bool procagent_StartAgentExe(TCvnServices& services, const QStringList& params, bool showError)
{
    TTraceScope trace("procagent_StartAgentExe");
    const QString exe = AgentExePath(services);
    if (!FileExistsW(exe)) {
        // Nothing to start: the user is told plainly, not given a path that means nothing to them.
        if (showError)
            procagent_MsgDlg(
                services, FormatWinW(ProcAgentTextM(services, kAgentNotBuiltText), {QString::fromUtf16(kAgentExeName)}),
                MB_ICONINFORMATION, 0);
        return false;
    }
    // Only a missing file gets the friendly message above; a launch failure reports text 1 with
    // the full path.
    if (ShellExecW(ProcAgentOwner(services), QStringLiteral("open"), exe, params))
        return true;
    if (showError)
        procagent_MsgDlg(services, FormatWinW(ProcAgentTextM(services, 1), {exe}), MB_ICONERROR, 0);
    return false;
}

bool StartAgent(TCvnServices& services, bool showError)
{
    // An agent that is already running counts as success, so no second copy is launched.
    if (AgentIsRunning())
        return true;
    return procagent_StartAgentExe(services, {}, showError);
}

void CloseAgent()
{
    (void)SendAgentCommand(ipcCloseAgent);
}

// ---------------------------------------------------------------------------------------------
// Autostart.

bool procIsAgentInStartupKey(TCvnServices& services, HKEY root)
{
    TTraceScope trace("procIsAgentInStartupKey");
    TNTRegistry reg;
    reg.SetRootKey(root);
    // A key that cannot be opened for reading counts as "not in startup" rather than as an error.
    if (!reg.OpenKeyAccess(RunKey(), KEY_READ))
        return false;
    const QString value = reg.ReadString(RunValue());
    reg.CloseKey();
    // The stored value is quoted (see procWriteAgentInStartupKey), so a case-insensitive substring
    // test matches it with or without the quotes.
    return value.contains(AgentExePath(services), Qt::CaseInsensitive);
}

bool procagent_IsAgentInStartup(TCvnServices& services)
{
    TTraceScope trace("procagent_IsAgentInStartup");
    // Only a question: the duplicate under HKEY_CURRENT_USER is removed when the user applies
    // the setting (procWriteAgentInStartup), never while the state is merely shown.
    return procIsAgentInStartupKey(services, HKEY_LOCAL_MACHINE) ||
           procIsAgentInStartupKey(services, HKEY_CURRENT_USER);
}

bool procagent_CanWriteAgentInStartupKey(HKEY root)
{
    TTraceScope trace("procagent_CanWriteAgentInStartupKey");
    // Full access to the key is what writing and deleting the value needs; asking for it changes
    // nothing. A missing Run key counts when its parent lets us create it.
    TNTRegistry reg;
    reg.SetRootKey(root);
    // Opening with KEY_ALL_ACCESS only tests the rights; the key is closed again untouched.
    if (reg.OpenKeyAccess(RunKey(), KEY_ALL_ACCESS)) {
        reg.CloseKey();
        return true;
    }
    // The Run key exists but refused full access, so walking up to its parents would give a wrong
    // yes.
    if (RegKeyExistsW(root, RunKey()))
        return false;
    // The deepest key of the path that exists must let us create below it.
    QString parent = RunKey();
    // Strips one path segment per pass: for "A\B\Run" it tests "A\B", then "A", stopping at the
    // first that exists.
    while (parent.lastIndexOf(u'\\') > 0) {
        parent.truncate(parent.lastIndexOf(u'\\'));
        if (RegKeyExistsW(root, parent)) {
            const bool canCreate = reg.OpenKeyAccess(parent, KEY_READ | KEY_CREATE_SUB_KEY);
            reg.CloseKey();
            return canCreate;
        }
    }
    // No part of the path exists, so the root itself must allow creating subkeys.
    return reg.OpenKeyAccess(QString(), KEY_READ | KEY_CREATE_SUB_KEY);
}

bool procWriteAgentInStartupKey(TCvnServices& services, HKEY root, bool Write)
{
    TTraceScope trace("procWriteAgentInStartupKey");
    TNTRegistry reg;
    reg.SetRootKey(root);
    bool open = reg.OpenKeyAccess(RunKey(), KEY_ALL_ACCESS);
    // A missing Run key is created only when writing; a removal never creates it.
    if (!open && Write && !RegKeyExistsW(root, RunKey()) && reg.CreateKey(RunKey()))
        open = reg.OpenKeyAccess(RunKey(), KEY_ALL_ACCESS);
    if (!open)
        return false;
    bool ok = false;
    if (Write) {
        const QString value = u'"' + AgentExePath(services) + u'"';
        reg.WriteString(RunValue(), value);
        // The write is judged by reading the value back, since the WriteString result is not
        // checked.
        ok = reg.ReadString(RunValue()) == value;
    } else {
        ok = reg.DeleteValue(RunValue());
    }
    reg.CloseKey();
    return ok;
}

bool procWriteAgentInStartup(TCvnServices& services, bool Write)
{
    TTraceScope trace("procWriteAgentInStartup");
    // When both hives hold the agent, the user copy is removed so only one entry remains, whatever
    // Write asks for.
    if (procIsAgentInStartupKey(services, HKEY_LOCAL_MACHINE) && procIsAgentInStartupKey(services, HKEY_CURRENT_USER))
        if (!procWriteAgentInStartupKey(services, HKEY_CURRENT_USER, false))
            TraceMsg("The per-user autostart value could not be removed");
    // The machine hive is tried first; the user hive is used only when that open or change fails.
    if (procWriteAgentInStartupKey(services, HKEY_LOCAL_MACHINE, Write))
        return true;
    return procWriteAgentInStartupKey(services, HKEY_CURRENT_USER, Write);
}

// ---------------------------------------------------------------------------------------------
// Settings.

void procagent_LoadSettings(TCvnServices& services, TNTSettingsStorageW& storage)
{
    TTraceScope trace("procagent_LoadSettings");
    TAgentSettings& s = AgentSettings(services);
    s.AgentShowTrayIcon = storage.ReadBool(kSectionMain, QStringLiteral("AgentShowTrayIcon"), s.AgentShowTrayIcon);
    s.PeriodRegistryScanNotyfy = storage.ReadInteger(kSectionMain, QStringLiteral("PeriodRegistryScanNotyfy"), 5);
    // Accepted range is 0 to 30; anything else, e.g. 45, is reset to the default 5.
    if (s.PeriodRegistryScanNotyfy < 0 || s.PeriodRegistryScanNotyfy > 30)
        s.PeriodRegistryScanNotyfy = 5;
}

void procagent_SaveSettings(TCvnServices& services, TNTSettingsStorageW& storage)
{
    TTraceScope trace("procagent_SaveSettings");
    const TAgentSettings& s = AgentSettings(services);
    storage.WriteBool(kSectionMain, QStringLiteral("AgentShowTrayIcon"), s.AgentShowTrayIcon);
    storage.WriteInteger(kSectionMain, QStringLiteral("PeriodRegistryScanNotyfy"), s.PeriodRegistryScanNotyfy);
}

void procagent_LoadIniDateLastRegistryScan(TNTSettingsStorageW& storage, TDateTime& date)
{
    // The current value of date is the default, so a missing key leaves it unchanged.
    date = storage.ReadFloat(kSectionMain, QStringLiteral("DateLastRegistryScan"), date);
}

void procagent_SaveIniDateLastRegistryScan(TNTSettingsStorageW& storage, TDateTime date)
{
    storage.WriteFloat(kSectionMain, QStringLiteral("DateLastRegistryScan"), date);
}

} // namespace cvn
