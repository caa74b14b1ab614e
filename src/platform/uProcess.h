#pragma once
// Starting other programs, documents, folders and web addresses for the program.
//
// A program is always started from its path and a list of arguments, never from a text that a
// shell would split: nothing the user or a registry value holds can turn into a second command.
// What the Windows program names stands for on the host:
// - a host program (ELF or "#!" script with the execute bit) seen through a drive: started as it is;
// - a Windows program (a PE file, "MZ"): started through Wine ("wine <file> <args>", WINEPREFIX the
//   machine) when Wine is installed, else "not available";
// - "regedit.exe" (any folder, or none): Wine's registry editor ("wine regedit") when Wine is
//   installed, else "not available". Its arguments are not passed on: Wine's editor would read
//   them as files to import or as commands that delete keys, and it has none that opens a key;
// - documents, folders and web addresses: handed to the desktop's opener ("xdg-open <path or URL>").
// The processes themselves come from a TProcessHost: the host's (posix_spawn) or, in tests, a
// recording fake installed with TScopedProcessHost.

#include "platform/uWinReg.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace cvn {

// Win32 error numbers the launcher reports besides the file ones.
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
/// "Not available": the host has no program for the request (no Wine, no desktop opener).
inline constexpr DWORD ERROR_NOT_SUPPORTED_HERE = 50; // ERROR_NOT_SUPPORTED

/// One process to start on the host.
struct TProcessRequest
{
    QString Program;          ///< host path, or a bare name looked up in the host's PATH
    QStringList Arguments;    ///< passed one by one, never through a shell
    QString WorkingDirectory; ///< host folder; empty: the caller's current folder
    QStringList Environment;  ///< "NAME=value" entries added to the caller's environment
    bool Hidden = false;      ///< no window wanted (the host has no window to hide: recorded only)
};

/// A started process; 0 is none.
using TProcessId = std::int64_t;

enum class TWaitResult : std::uint8_t
{
    wrFinished = 0, ///< the process has ended
    wrTimeout = 1,  ///< still running when the time was up
    wrFailed = 2,   ///< no such process
};

/// The processes of the host, or a fake of them.
class TProcessHost
{
public:
    virtual ~TProcessHost() = default;
    /// Starts the process. 0 and a Win32 error number (ERROR_FILE_NOT_FOUND when the program is
    /// missing, ERROR_ACCESS_DENIED when it may not be run, ERROR_INVALID_PARAMETER when the program, its
    /// working folder, an argument or an environment entry holds a NUL, ...) when it could not be started.
    virtual TProcessId Start(const TProcessRequest& request, DWORD& error) = 0;
    /// Waits at most `timeoutMs` (0: only looks) for the end of a started process.
    virtual TWaitResult Wait(TProcessId id, int timeoutMs) = 0;
    /// The exit code of an ended process (a process ended by a signal gives 128 + the signal).
    /// False while it runs or for an unknown id.
    virtual bool ExitCode(TProcessId id, DWORD& code) = 0;
    /// Forgets the process; one that still runs goes on running and is reaped when it ends.
    virtual void Release(TProcessId id) = 0;
    /// The host path of a program found in the host's PATH; empty when there is none.
    virtual QString FindExecutable(const QString& name) = 0;
};

/// The processes of this host: posix_spawn, waitpid.
class THostProcessHost final : public TProcessHost
{
public:
    ~THostProcessHost() override;
    TProcessId Start(const TProcessRequest& request, DWORD& error) override;
    TWaitResult Wait(TProcessId id, int timeoutMs) override;
    bool ExitCode(TProcessId id, DWORD& code) override;
    void Release(TProcessId id) override;
    QString FindExecutable(const QString& name) override;

private:
    struct TChild
    {
        std::int64_t pid = 0;
        bool ended = false;
        DWORD exitCode = 0;
    };
    bool Reap(TChild& child, bool block);
    std::mutex m_lock;
    std::map<TProcessId, TChild> m_children;
    TProcessId m_next = 0;
};

/// A recording fake: every request is kept; results and run times are scripted per program name
/// (the file name of `Program`, without folder, case-insensitive).
class TFakeProcessHost final : public TProcessHost
{
public:
    struct TScript
    {
        DWORD StartError = 0; ///< not 0: the start fails with this error
        DWORD ExitCode = 0;
        int RunMs = 0; ///< how long the process "runs"; -1 never ends
    };
    /// Scripts the result of a program name; unscripted programs start, run 0 ms and exit with 0.
    void Script(const QString& programName, TScript script);
    /// Names FindExecutable finds, each at "/usr/bin/<name>"; nothing else is found.
    void SetExecutables(QStringList names) { m_executables = std::move(names); }
    /// Every request started (or tried), oldest first.
    const std::vector<TProcessRequest>& Requests() const noexcept { return m_requests; }
    /// How many Wait calls were made (a pumping wait makes many short ones).
    int WaitCalls() const noexcept { return m_waitCalls; }
    /// Ids released while they still ran.
    int ReleasedRunning() const noexcept { return m_releasedRunning; }

    TProcessId Start(const TProcessRequest& request, DWORD& error) override;
    TWaitResult Wait(TProcessId id, int timeoutMs) override;
    bool ExitCode(TProcessId id, DWORD& code) override;
    void Release(TProcessId id) override;
    QString FindExecutable(const QString& name) override;

private:
    struct TRun
    {
        std::chrono::steady_clock::time_point end;
        bool endless = false;
        DWORD exitCode = 0;
    };
    std::vector<TProcessRequest> m_requests;
    std::map<QString, TScript> m_scripts;
    std::map<TProcessId, TRun> m_runs;
    QStringList m_executables;
    TProcessId m_next = 0;
    int m_waitCalls = 0;
    int m_releasedRunning = 0;
};

/// The process host in use (the host's unless a test installed another).
TProcessHost& ProcessHost();
/// Installs a process host and returns the one it replaces (null restores the host's).
std::unique_ptr<TProcessHost> SetProcessHost(std::unique_ptr<TProcessHost> host);

/// Installs a fake for the life of the object.
class TScopedProcessHost
{
public:
    TScopedProcessHost();
    ~TScopedProcessHost();
    TScopedProcessHost(const TScopedProcessHost&) = delete;
    TScopedProcessHost& operator=(const TScopedProcessHost&) = delete;
    TFakeProcessHost& Fake() noexcept { return *m_fake; }

private:
    TFakeProcessHost* m_fake;
    std::unique_ptr<TProcessHost> m_previous;
};

// --- Windows programs and the shell --------------------------------------------------------------

/// How a Windows program of the machine is started on the host.
struct TResolvedProgram
{
    TProcessRequest Request; ///< what to start (arguments and environment filled in)
    QString HostFile;        ///< the program's host file; empty for a tool found by name
};

/// Turns a Windows program path (or a bare name, looked up in the machine's folder of the current
/// directory, system32, the Windows folder and the machine's PATH, ".exe" added when the name has
/// no extension) and its arguments into a host process request (see the header note). Returns 0,
/// or ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when the program is missing,
/// ERROR_BAD_EXE_FORMAT when the file is no program, ERROR_NOT_SUPPORTED_HERE when the host
/// cannot run it. `winWorkDir` (empty: none) must be an existing folder of the machine.
DWORD ResolveWindowsProgram(const QString& winProgram, const QStringList& args, const QString& winWorkDir,
                            TResolvedProgram& resolved);

/// Starts a Windows program of the machine (ResolveWindowsProgram, then the process host).
/// 0 and the process in `id`, or the Win32 error of the failed start.
DWORD StartWindowsProgram(const QString& winProgram, const QStringList& args, const QString& winWorkDir, bool hidden,
                          TProcessId& id);

/// True for a text the desktop opener takes as an address ("scheme:..." with a scheme of two or
/// more letters, such as https:, mailto:); a drive path "C:\..." is none.
bool IsUrlText(const QString& text);

/// The shell's execute: `verb` ("" or "open", "explore", "runas", "print", "edit") on a file,
/// folder, program or address, with its arguments. Programs start with StartWindowsProgram ("runas"
/// starts them as the machine's administrator, CVN_USER_ADMIN=1); documents, folders and
/// addresses with "open", "" or "explore" go to the desktop opener; other verbs on documents
/// have no handler. Returns the shell's answer: a value above 32 on success, else one of its
/// error codes (2 file not found, 3 path not found, 5 access denied, 11 not a program, 31 no
/// application for the request). `id` (may be null) receives the started process, 0 when the
/// opener took the request without one to wait for.
int ShellExecuteOnHost(const QString& verb, const QString& file, const QStringList& args, const QString& winWorkDir,
                       bool hidden, TProcessId* id);

} // namespace cvn
