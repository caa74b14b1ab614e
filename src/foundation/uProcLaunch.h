#pragma once
// Starting other programs, documents, folders and web addresses, and waiting for programs.
//
// Programs always get their arguments as a list (see platform/uProcess.h for how a Windows
// program of the machine runs on the host), so no text from the registry or the user is ever split
// by a shell. A wait is either bounded (a worker may block for that long) or pumps the caller's
// events while it lasts (the main thread must stay responsive); there is no unbounded blocking
// wait. A start that fails is reported apart from the exit code of a program that ran.

#include "foundation/uDpi.h"
#include "platform/uProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace cvn {

/// The error text of the last failed shell launch: ShellExecW and ShellExecA set it on every call
/// (empty after a success), ShellExecExW and ShellExecExA only when they fail. Main thread only.
extern QString LastShellExecError;

/// The text of a shell error code (0, 2, 3, 5, 8, 11, 26 to 32); empty for any other code.
QString ShellExecuteErrorText(int code);

/// How a launch waits for the started program.
struct TProcessWait
{
    enum class TMode : std::uint8_t
    {
        wmNone = 0,    ///< return as soon as it started
        wmBounded = 1, ///< block at most TimeoutMs (0 or more)
        wmPumped = 2,  ///< process the calling thread's events while waiting; TimeoutMs < 0: until the end
    };
    TMode Mode = TMode::wmNone;
    int TimeoutMs = 0;

    static TProcessWait None() { return {}; }
    /// A wait that keeps the caller's events flowing, at most `ms` (negative: until the program ends).
    static TProcessWait Pumped(int ms = -1) { return {TMode::wmPumped, ms}; }
};

/// The outcome of a started program.
struct TProcessResult
{
    bool Started = false;  ///< the program was started
    DWORD StartError = 0;  ///< why it was not (Win32 error number); 0 when it started
    bool Finished = false; ///< it ended within the wait
    DWORD ExitCode = 0;    ///< its exit code, when Finished
};

/// Waits for a started process as `wait` says; true when it ended. The process is not released.
bool WaitForProcess(TProcessId id, const TProcessWait& wait);

/// The shell's launch of a file, folder, program or web address with `verb` ("" or "open", ...)
/// and its arguments, without waiting. A file's folder is its working folder; a path ending in "\"
/// opens the folder itself. True when the shell's answer is none of the error codes; sets
/// LastShellExecError either way.
bool ShellExecW(TWindowHandle wnd, const QString& verb, const QString& file, const QStringList& params = {});
/// The same with ANSI texts.
bool ShellExecA(TWindowHandle wnd, const QByteArray& verb, const QByteArray& file,
                const QList<QByteArray>& params = {});
/// The shell's launch that keeps the started process (the shell may give none, when the desktop
/// opener takes a document) and, with a wait, waits for it. True when the shell reported success;
/// LastShellExecError is set only on failure.
bool ShellExecExW(TWindowHandle wnd, const QString& verb, const QString& file, const QStringList& params, bool hidden,
                  const TProcessWait& wait);
bool ShellExecExA(TWindowHandle wnd, const QByteArray& verb, const QByteArray& file, const QList<QByteArray>& params,
                  bool hidden, const TProcessWait& wait);

/// Starts a program (path or bare name) with its arguments; true when it was started. With a wait,
/// returns after the program ended or the wait ran out.
bool RunProcessW(const QString& program, const QStringList& args, bool hidden, const TProcessWait& wait);
/// Starts a program, waits as `wait` says and reports the start and the exit code apart. A wait of
/// wmNone is taken as a pumped wait without limit (an exit code needs the end).
TProcessResult RunProcessExitCodeW(const QString& program, const QStringList& args, bool hidden,
                                   const TProcessWait& wait);

/// The executable this process runs from, as the machine sees it (through its drive, or spelled
/// "\\?\unix\..." when on none): what another process starts to run the program, unlike
/// `GetExeFileNameW`, which names it in the program folder. Empty when it cannot be told.
QString GetRunningProgramFileW();

/// The restart prompt. The program never restarts the host: changes that need a restart (hive
/// files replaced, files renamed at the next start) are applied the next time the machine is
/// opened. The prompt (or the system's own text when `prompt` is empty) is shown with that note
/// and OK; the answer is IDNO, for no restart was made. `exitFlags` are kept for callers only.
int ShowRestartDialog(TWindowHandle owner, const QString& prompt, std::uint32_t exitFlags);

} // namespace cvn
