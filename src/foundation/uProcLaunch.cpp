/*
 * Launches documents, folders, web addresses and programs, and waits for programs. The shell
 * launches first split the path into a target and a working folder, then pass them to
 * ShellExecuteOnHost, whose codes of 32 or below are failures turned into text in the shared
 * LastShellExecError. Program runs go through StartProgram, which starts this program's own
 * executable through the process host and every other program as a Windows program. WaitForProcess
 * then waits for the started process, and the process id is released only after the wait is over.
 */
#include "foundation/uProcLaunch.h"

#include "foundation/Fileman.h"
#include "foundation/uMsgBox.h"
#include "foundation/uStrTools.h"
#include "platform/uWinFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

namespace cvn {

QString LastShellExecError;

// Codes of 32 or below are the shell's failure codes. For example, 31 gives the
// missing-association text, while 4 or 33 give an empty text.
QString ShellExecuteErrorText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("The operating system is out of memory or resources");
    case 2:
        return QStringLiteral("The specified file was not found");
    case 3:
        return QStringLiteral("The specified path was not found");
    case 5:
        return QStringLiteral("Windows 95 only: The operating system denied access to the specified file");
    case 8:
        return QStringLiteral("Windows 95 only: There was not enough memory to complete the operation");
    case 11:
        return QStringLiteral("The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)");
    case 26:
        return QStringLiteral("A sharing violation occurred");
    case 27:
        return QStringLiteral("The filename association is incomplete or invalid");
    case 28:
        return QStringLiteral("The DDE transaction could not be completed because the request timed out");
    case 29:
        return QStringLiteral("The DDE transaction failed");
    case 30:
        return QStringLiteral(
            "The DDE transaction could not be completed because other DDE transactions were being processed");
    case 31:
        return QStringLiteral("There is no application associated with the given filename extension");
    case 32:
        return QStringLiteral("Windows 95 only: The specified dynamic-link library was not found");
    default:
        return {};
    }
}

// wmNone makes a single zero-length check and wmBounded makes one blocking wait. Only wmPumped
// falls through to the loop below.
bool WaitForProcess(TProcessId id, const TProcessWait& wait)
{
    TProcessHost& host = ProcessHost();
    switch (wait.Mode) {
    case TProcessWait::TMode::wmNone:
        return host.Wait(id, 0) == TWaitResult::wrFinished;
    case TProcessWait::TMode::wmBounded:
        return host.Wait(id, wait.TimeoutMs) == TWaitResult::wrFinished;
    case TProcessWait::TMode::wmPumped:
        break;
    }
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Without an application object there are no events to pump, so the loop becomes a plain
        // poll in 10 ms slices.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        int slice = 10;
        // The slice shrinks to the time left. With TimeoutMs 25 the slices are 10, 10 and then
        // about 5, followed by the final zero-length check below. A negative TimeoutMs loops until
        // the process ends or the wait fails.
        if (wait.TimeoutMs >= 0) {
            const qint64 left = wait.TimeoutMs - timer.elapsed();
            // Checking once more with no wait means a process that ended right at the deadline
            // still counts as finished.
            if (left <= 0)
                return host.Wait(id, 0) == TWaitResult::wrFinished;
            slice = int(std::min<qint64>(slice, left));
        }
        switch (host.Wait(id, slice)) {
        case TWaitResult::wrFinished:
            return true;
        case TWaitResult::wrFailed:
            return false;
        case TWaitResult::wrTimeout:
            break;
        }
    }
}

namespace {

/// What the shell is given for `file`: the file with its folder as working folder, or, for a
/// path ending in "\", the folder itself without one.
void SplitShellTarget(const QString& file, QString& target, QString& workDir)
{
    target = file;
    workDir.clear();
    // Text that looks like a URL is passed through unchanged, unless its second character is ':',
    // in which case it is handled as a drive path.
    if (IsUrlText(file) && !(file.size() > 1 && file[1] == QLatin1Char(':')))
        return;
    const QString folder = ExtractFilePathW(file);
    const QString name = ExtractFileNameW(file);
    // An empty file name means the path ends in a separator, so the folder itself is opened with
    // no working folder.
    if (name.isEmpty()) {
        target = folder;
        return;
    }
    // A folder that does not exist cannot be a working folder; the shell then reports the file.
    if (!folder.isEmpty() && FolderExistsW(folder))
        workDir = folder;
}

QList<QString> WideList(const QList<QByteArray>& params)
{
    QStringList list;
    for (const QByteArray& p : params)
        list << AnsiToWide(p);
    return list;
}

} // namespace

bool ShellExecW(TWindowHandle /*wnd*/, const QString& verb, const QString& file, const QStringList& params)
{
    QString target, workDir;
    SplitShellTarget(file, target, workDir);
    const int code = ShellExecuteOnHost(verb, target, params, workDir, false, nullptr);
    // This is cleared on success, so the text always reflects this call.
    LastShellExecError = code > 32 ? QString() : ShellExecuteErrorText(code);
    return code > 32;
}

bool ShellExecA(TWindowHandle wnd, const QByteArray& verb, const QByteArray& file, const QList<QByteArray>& params)
{
    return ShellExecW(wnd, AnsiToWide(verb), AnsiToWide(file), WideList(params));
}

bool ShellExecExW(TWindowHandle /*wnd*/, const QString& verb, const QString& file, const QStringList& params,
                  bool hidden, const TProcessWait& wait)
{
    QString target, workDir;
    SplitShellTarget(file, target, workDir);
    TProcessId id = 0;
    const int code = ShellExecuteOnHost(verb, target, params, workDir, hidden, &id);
    if (code <= 32) {
        LastShellExecError = ShellExecuteErrorText(code);
        return false;
    }
    // An id of 0 means the shell reported no process, so there is nothing to wait for or release.
    // The release comes after the wait because the wait needs the id.
    if (id != 0) {
        if (wait.Mode != TProcessWait::TMode::wmNone)
            WaitForProcess(id, wait);
        ProcessHost().Release(id);
    }
    return true;
}

bool ShellExecExA(TWindowHandle wnd, const QByteArray& verb, const QByteArray& file, const QList<QByteArray>& params,
                  bool hidden, const TProcessWait& wait)
{
    return ShellExecExW(wnd, AnsiToWide(verb), AnsiToWide(file), WideList(params), hidden, wait);
}

namespace {

/// The program's own executable runs as the host program it is; anything else through the layer.
DWORD StartProgram(const QString& program, const QStringList& args, bool hidden, TProcessId& id)
{
    id = 0;
    const QString own = GetExeFileNameW();
    // The comparison ignores case. A match is started through the host as
    // QCoreApplication::applicationFilePath() rather than by its name in the program folder.
    if (!own.isEmpty() && QCoreApplication::instance() && SameTextW(program, own)) {
        TProcessRequest request;
        request.Program = QCoreApplication::applicationFilePath();
        request.Arguments = args;
        request.Hidden = hidden;
        DWORD error = 0;
        id = ProcessHost().Start(request, error);
        // If the host reports no error number, ERROR_FILE_NOT_FOUND is substituted, so a failed
        // start never returns 0, which callers read as success.
        return id ? 0 : (error ? error : DWORD(ERROR_FILE_NOT_FOUND));
    }
    return StartWindowsProgram(program, args, QString(), hidden, id);
}

} // namespace

QString GetRunningProgramFileW()
{
    QString exe;
    if (QCoreApplication::instance())
        exe = QCoreApplication::applicationFilePath();
    // If there is no application object, or it gives no path, the process's own /proc link is read
    // instead. The result is converted to its Windows form.
    if (exe.isEmpty())
        exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exe.isEmpty() ? QString() : HostPathToWinPath(exe);
}

bool RunProcessW(const QString& program, const QStringList& args, bool hidden, const TProcessWait& wait)
{
    TProcessId id = 0;
    // A failed start yields no process id, so nothing is released.
    if (StartProgram(program, args, hidden, id) != 0)
        return false;
    if (wait.Mode != TProcessWait::TMode::wmNone)
        WaitForProcess(id, wait);
    ProcessHost().Release(id);
    return true;
}

TProcessResult RunProcessExitCodeW(const QString& program, const QStringList& args, bool hidden,
                                   const TProcessWait& wait)
{
    TProcessResult result;
    TProcessId id = 0;
    result.StartError = StartProgram(program, args, hidden, id);
    if (result.StartError != 0)
        return result;
    result.Started = true;
    // A wmNone wait would check only once, and an exit code is only known after the process ends.
    const TProcessWait effective = wait.Mode == TProcessWait::TMode::wmNone ? TProcessWait::Pumped() : wait;
    // The && means the exit code is read only after the wait saw the end. Finished is set only
    // when both the wait and the read succeed.
    result.Finished = WaitForProcess(id, effective) && ProcessHost().ExitCode(id, result.ExitCode);
    // The id is released for every started process, including one still running when the wait ran
    // out.
    ProcessHost().Release(id);
    return result;
}

int ShowRestartDialog(TWindowHandle owner, const QString& prompt, std::uint32_t /*exitFlags*/)
{
    QString text = prompt.isEmpty() ? QStringLiteral("You must restart your computer before the new settings will "
                                                     "take effect.")
                                    : prompt;
    text += QStringLiteral("\r\n\r\nThe changes are applied the next time the machine is opened.");
    MsgBoxW(owner, text, QStringLiteral("System Settings Change"), MB_OK | MB_ICONINFORMATION);
    // The dialog has only an OK button, and the answer is IDNO regardless of what the user does.
    return IDNO;
}

} // namespace cvn
