// Backups before a fix: the system backup (restore point or system-state backup) with its fall-back
// to the system's own tools, the due checks, the undo file's name, and the small folder routines
// of the pages and the full backup and restore pages.
#include "pagekit/intface_regfix.h"

#include "foundation/Fileman.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uFolders.h"
#include "foundation/uMsgBox.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uProcLaunch.h"
#include "foundation/uRestorePoint.h"
#include "foundation/uStrTools.h"
#include "foundation/uWinNames.h"
#include "pagekit/uProcMain.h"
#include "platform/uEnvironment.h"
#include "platform/uWinFiles.h"
#include "platform/uWinReg.h"

#include <QGuiApplication>

namespace cvn {

using enum TWinVersionId;

namespace {

// Scans the list in order and stops at the first match, so an empty list always gives false.
bool IsOneOf(TWinVersionId v, std::initializer_list<TWinVersionId> set)
{
    for (TWinVersionId x : set)
        if (x == v)
            return true;
    return false;
}

bool IsBackupSystem(TWinVersionId v)
{
    return IsOneOf(v, {wv98, wvME, wv2000, wvXP, wvXPPro64, wv2003, wv2003R2, wvVista, wv7, wv8, wv81, wv10Beta, wv10});
}

// This set is the backup set without wv98 and wvME. It is also exactly the union of the
// restore-point set and the system-state set below, which share no version, so each version it
// holds takes one of the two automatic branches.
bool IsAutoBackupSystem(TWinVersionId v)
{
    return IsOneOf(v, {wv2000, wvXP, wvXPPro64, wv2003, wv2003R2, wvVista, wv7, wv8, wv81, wv10Beta, wv10});
}

bool IsRestorePointSystem(TWinVersionId v)
{
    return IsOneOf(v, {wvXP, wvXPPro64, wvVista, wv7, wv8, wv81, wv10Beta, wv10});
}

bool IsSystemStateSystem(TWinVersionId v)
{
    return IsOneOf(v, {wv2000, wv2003, wv2003R2});
}

// The restore-point set without wvXP and wvXPPro64.
bool IsProtectionDialogSystem(TWinVersionId v)
{
    return IsOneOf(v, {wvVista, wv7, wv8, wv81, wv10Beta, wv10});
}

QString ProgramCaption()
{
    const QString name = QGuiApplication::applicationDisplayName();
    // An empty display name falls back to a fixed caption, so a box never shows a blank title.
    return name.isEmpty() ? QStringLiteral("Corvenna") : name;
}

/// The program's message box: a Help button only with a help context.
int MsgDlg(const QString& Text, std::uint32_t Style, std::uint32_t HelpContext)
{
    // A zero context also clears MB_HELP from the caller's style, so a Help button never appears
    // with nothing behind it.
    if (HelpContext != 0)
        return MsgBoxIndirectExW(0, 0, Text, ProgramCaption(), QString(), Style | MB_HELP, HelpContext, {});
    return MsgBoxW(0, Text, ProgramCaption(), Style & ~MB_HELP);
}

/// Takes one pair of the quote character off both ends.
QString TrimQuotes(QString Text, QChar Quote)
{
    // The loop repeats while both ends still match. For example, ""a"" becomes a, and a lone quote
    // is kept because one character is shorter than two.
    while (Text.size() >= 2 && Text.front() == Quote && Text.back() == Quote)
        Text = Text.mid(1, Text.size() - 2);
    return Text;
}

bool IsDrivePath(const QString& Path)
{
    // Only an ASCII letter, a colon and a backslash pass. "C:\x" passes, while "C:x",
    // "\\host\share" and a non-ASCII drive letter fail.
    return Path.size() >= 3 && Path[0].isLetter() && Path[0].unicode() < 128 && Path[1] == QLatin1Char(':') &&
           Path[2] == QLatin1Char('\\');
}

} // namespace

QString RF_WindowsFolder()
{
    // The trailing backslash is dropped because callers append paths that start with their own
    // backslash.
    return ExcludeTrailingBackslashW(GetWindowsDirW());
}

// ----- Restore points and system backups ------------------------------------------------------

std::int32_t RF_CreateRestorePoint(TCvnServices& services, const QString& Description)
{
    const TRegFixSettings& s = RF_Settings(services);
    std::uint32_t code = 0;
    if (!s.UseRestorePointExe) {
        // The direct call is used unless the settings choose the helper program.
        code = CreateRestorePointSysChange(Description);
    } else {
        // The description is one argument of its own: no quote inside it can start another.
        const TProcessResult r = RunProcessExitCodeW(PathJoinW(GetExeDirW(), QStringLiteral("rstpnt.exe")),
                                                     {Description}, true, TProcessWait::Pumped());
        // When the helper never started, its start error becomes the code, so a failed launch is
        // reported like a failed restore point.
        code = r.Started ? r.ExitCode : r.StartError;
    }
    // Any non-zero code counts as failure. It is traced, and the debug log is saved only when the
    // setting asks for it and tracing is on.
    if (code != 0) {
        QString text;
        GetRSTPErrorMessage(text, code);
        TraceMsgW(QStringLiteral("Restore point failed: ") + text);
        if (s.SaveLogOnFailedRestorePoint && TraceEnabled())
            procagent_SaveDebugLog(QStringLiteral("Restore Point returned an error."));
    }
    return std::int32_t(code);
}

bool RF_CreateFullRegBackupAutomatic(TCvnServices& services, const QString& Folder, bool Ask, std::int32_t& ResultCode)
{
    // The code starts at 10 and keeps that value on every failing path except the restore-point
    // branch, which stores the tool's own code.
    ResultCode = 10;
    const TWinVersionId v = WinVersionId;
    if (IsSystemStateSystem(v)) {
        if (Folder.isEmpty())
            return false;
        // The name is passed by reference to the check, which appends ".bkf" and checks or creates
        // the folder.
        QString file = PathJoinW(Folder, QStringLiteral("CVN_system_state"));
        if (!IsValidNTBackupFilePathName(services, file, Ask))
            return false;
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // The tool gets its arguments one by one, so the description, job name and file name
        // stay single arguments whatever they hold.
        const QStringList params{QStringLiteral("backup"),
                                 QStringLiteral("systemstate"),
                                 QStringLiteral("/d"),
                                 FormatWinW(RF_TextI(services, 239), {now}),
                                 QStringLiteral("/v:no"),
                                 QStringLiteral("/r:no"),
                                 QStringLiteral("/rs:no"),
                                 QStringLiteral("/hc:off"),
                                 QStringLiteral("/m"),
                                 QStringLiteral("normal"),
                                 QStringLiteral("/j"),
                                 FormatWinW(RF_TextI(services, 239), {QStringLiteral("CVN")}),
                                 QStringLiteral("/l:s"),
                                 QStringLiteral("/f"),
                                 file};
        const bool started =
            ShellExecExW(0, QStringLiteral("open"), RF_WindowsFolder() + QStringLiteral("\\System32\\ntbackup.exe"),
                         params, false, TProcessWait::Pumped());
        // Success needs both a started tool and the backup file present afterwards. Only then is
        // the date of the last system backup stamped, which the daily due check reads.
        if (started && FileExistsW(file)) {
            RF_Settings(services).DateLastSysBackup = QDate::currentDate();
            ResultCode = 0;
            return true;
        }
        return false;
    }
    if (IsRestorePointSystem(v)) {
        // The wait cursor is pushed and popped around the call on both outcomes, because the call
        // returns normally on failure.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        ResultCode = RF_CreateRestorePoint(services, QStringLiteral("Corvenna backup"));
        QGuiApplication::restoreOverrideCursor();
        if (ResultCode == 0) {
            RF_Settings(services).DateLastSysBackup = QDate::currentDate();
            return true;
        }
        return false;
    }
    return false;
}

bool RF_CreateFullRegBackupManually(TCvnServices& services)
{
    const TWinVersionId v = WinVersionId;
    // On these two versions the result is just whether the registry tool could be launched.
    if (v == wv98 || v == wvME)
        return ShellExecExA(0, "open", "scanregw.exe", {QByteArray("/comment=CVN_backup")}, false,
                            TProcessWait::Pumped());
    QString program;
    // The chain picks the system tool by version. wvXPPro64 and wv10Beta pass none of the tests
    // and get the error message.
    if (IsSystemStateSystem(v))
        program = RF_WindowsFolder() + QStringLiteral("\\System32\\ntbackup.exe");
    else if (v == wvXP)
        program = RF_WindowsFolder() + QStringLiteral("\\System32\\restore\\rstrui.exe");
    else if (IsProtectionDialogSystem(v))
        program = RF_WindowsFolder() + QStringLiteral("\\System32\\systempropertiesprotection.exe");
    else {
        (void)MsgDlg(RF_TextM(services, 117), MB_OK | MB_ICONERROR, 0);
        return false;
    }
    // The tool gets no arguments. On a failed launch, the message names the program path.
    const bool started = ShellExecExW(0, QStringLiteral("open"), program, {}, false, TProcessWait::Pumped());
    if (!started)
        (void)MsgDlg(FormatWinW(RF_TextM(services, 1), {program}), MB_OK | MB_ICONERROR, 0);
    return started;
}

std::uint16_t RF_CreateSysRegBackup(TCvnServices& services, bool Ask)
{
    const TWinVersionId v = WinVersionId;
    // An unsupported version returns 0, the same value as success or a skipped backup.
    if (!IsBackupSystem(v))
        return 0;
    std::uint16_t result = 0;
    const TRegFixSettings& s = RF_Settings(services);
    if (s.AutoCreateSysBackup && IsAutoBackupSystem(v)) {
        std::int32_t code = 0;
        if (!RF_CreateFullRegBackupAutomatic(services, s.UndoPath, Ask, code)) {
            // 3 is returned on failure whether or not Ask is set. The message and the manual
            // fall-back happen only with Ask.
            result = 3;
            if (Ask) {
                QString content = RF_TextM(services, 119);
                // A failed system-state backup leaves the code at 10, so its text is also looked
                // up here.
                if (code != 0) {
                    QString reason;
                    GetRSTPErrorMessage(reason, std::uint32_t(code));
                    // Line breaks at both ends are stripped so that the reason and the standard
                    // text are joined by exactly one blank line.
                    while (reason.startsWith(QLatin1Char('\r')) || reason.startsWith(QLatin1Char('\n')))
                        reason.remove(0, 1);
                    while (reason.endsWith(QLatin1Char('\r')) || reason.endsWith(QLatin1Char('\n')))
                        reason.chop(1);
                    if (!reason.isEmpty())
                        content = reason + QStringLiteral("\r\n\r\n") + content;
                }
                (void)TaskDialogUsrW(0, ProgramCaption(), RF_TextM(services, 80), content, TDCBF_OK_BUTTON,
                                     TD_WARNING_ICON);
                // The manual tool is opened only after the user has seen the warning.
                if (s.StartManualSysBackupOnFailedAutomatic)
                    (void)RF_CreateFullRegBackupManually(services);
            }
        }
    }
    return result;
}

// ----- Due checks and the undo file name ------------------------------------------------------

bool RF_IsFullBackupDueOn(TCvnServices& services, const QDate& Today)
{
    const TRegFixSettings& s = RF_Settings(services);
    // A period of 0 stands for "never" (the settings dialog offers it so).
    if (!s.CreateFullBackup || s.PeriodFullRegBackup <= 0)
        return false;
    // The backup is due once today's day number reaches the last backup's number plus the period.
    // With a period of 7 and the last backup on day N, it is due from day N+7 on.
    return DateToDayNumber(Today) >= DateToDayNumber(s.DateLastFullBackup) + s.PeriodFullRegBackup;
}

bool RF_IsSysBackupDueOn(TCvnServices& services, const QDate& Today)
{
    const TRegFixSettings& s = RF_Settings(services);
    if (!s.AutoCreateSysBackup)
        return false;
    // A period of one day: the backup is due from the calendar day after the last stamp.
    return DateToDayNumber(Today) >= DateToDayNumber(s.DateLastSysBackup) + 1;
}

bool RF_IsFullBackupDue(TCvnServices& services)
{
    // The wrappers fix "today" to the current date, so the "On" versions can be driven with any
    // date.
    return RF_IsFullBackupDueOn(services, QDate::currentDate());
}

bool RF_IsSysBackupDue(TCvnServices& services)
{
    return RF_IsSysBackupDueOn(services, QDate::currentDate());
}

bool RF_IsBackupSystem()
{
    return IsBackupSystem(WinVersionId);
}

bool RF_IsAutoBackupSystem()
{
    return IsAutoBackupSystem(WinVersionId);
}

bool RF_IsRestorePointSystem()
{
    return IsRestorePointSystem(WinVersionId);
}

bool RF_IsSystemStateSystem()
{
    return IsSystemStateSystem(WinVersionId);
}

QString RF_GetUndoFileNameAt(const QDateTime& When)
{
    // Every field is zero-padded and the hour runs 0 to 23, so the names sort in time order. Two
    // calls within the same second give the same name.
    return When.toString(QStringLiteral("yyyy_MM_dd_hhmmss")) + QStringLiteral(".reg");
}

QString RF_GetUndoFileName()
{
    return RF_GetUndoFileNameAt(QDateTime::currentDateTime());
}

// ----- Folders --------------------------------------------------------------------------------

bool RF_OpenFolder(const QString& Folder)
{
    // Double quotes are stripped first, then single quotes. Environment variables are expanded
    // only when a '%' appears.
    QString path = TrimQuotes(TrimQuotes(Folder.trimmed(), QLatin1Char('"')), QLatin1Char('\''));
    if (path.contains(QLatin1Char('%')))
        path = ExpandEnvironmentStringsW(path);
    if (path.isEmpty())
        return false;
    // The text comes from registry data: it must name an existing folder on one of the machine's
    // drives. Host paths, network paths and addresses are refused, and a file is never opened.
    path = GetFullPathNameW(path);
    // The drive test runs on the full path, so a relative text is judged after it has been
    // resolved.
    if (!IsDrivePath(path))
        return false;
    const DWORD attrs = GetFileAttributesW(path);
    // Missing paths and plain files both fail here, so only an existing folder is opened.
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // The trailing backslash makes the shell open the folder itself.
    return ShellExecW(0, QStringLiteral("open"), IncludeTrailingBackslashW(path));
}

bool RF_IsValidCreateDir(TCvnServices& services, const QString& Folder, bool Ask)
{
    // A folder Windows could not hold is refused before the question, and nothing is made.
    if (const QString refusal = TypedFolderRefusal(Folder); !refusal.isEmpty()) {
        // Without Ask the refusal is silent.
        if (Ask)
            (void)MsgDlg(FormatWinW(RF_TextM(services, 16), {Folder}) + QLatin1Char(' ') + refusal,
                         MB_OK | MB_ICONERROR, 0);
        return false;
    }
    if (!DirectoryExistsW(Folder)) {
        // Only a "No" answer stops here. Without Ask, the folder is created without a question.
        // The creation result is ignored; the writability test below is what decides.
        if (Ask && MsgDlg(FormatWinW(RF_TextM(services, 84), {Folder}), MB_YESNO | MB_ICONQUESTION, 0) != IDYES)
            return false;
        (void)ForceDirectoriesW(Folder);
    }
    // Without Ask this test has no effect, and the function returns true even for a folder it
    // cannot write.
    if (!IsFolderWritableW(Folder) && Ask) {
        (void)MsgDlg(FormatWinW(RF_TextM(services, 16), {Folder}), MB_OK | MB_ICONERROR, 0);
        return false;
    }
    return true;
}

bool IsValidNTBackupFilePathName(TCvnServices& services, QString& FilePath, bool Ask)
{
    // The case of the extension is ignored: "x.BKF" stays as it is, while "x.txt" becomes
    // "x.txt.bkf". The caller sees the changed path.
    if (ExtractFileExtW(FilePath).compare(QStringLiteral(".bkf"), Qt::CaseInsensitive) != 0)
        FilePath += QStringLiteral(".bkf");
    return RF_IsValidCreateDir(services, ExtractFileDirW(FilePath), Ask);
}

bool RF_RestoreTheEntireRegistryDialog(TCvnServices& services)
{
    const TWinVersionId v = WinVersionId;
    if (!IsBackupSystem(v)) {
        (void)MsgDlg(RF_TextM(services, 117), MB_OK | MB_ICONERROR, 0);
        return false;
    }
    // 1240 is the help context for every backup version not named in the switch.
    std::uint32_t help = 1240;
    switch (v) {
    case wv98:
        help = 350;
        break;
    case wvME:
        help = 360;
        break;
    case wv2000:
    case wv2003:
        help = 370;
        break;
    case wvXP:
        help = 380;
        break;
    default:
        break;
    }
    const QString text = RF_TextM(services, 54) + QStringLiteral("\r\n\r\n") + RF_TextM(services, 40);
    // The restore is confirmed only by a "Yes" answer.
    return MsgDlg(text, MB_YESNO | MB_ICONQUESTION, help) == IDYES;
}

bool RF_FlushRootKeys()
{
    // Every root is written even when an earlier one failed: each hive that can reach its file does.
    bool ok = true;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
        ok = RegFlushKey(root) == ERROR_SUCCESS && ok;
    return ok;
}

} // namespace cvn
