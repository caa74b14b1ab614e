/*
 * Starts host processes for the program and maps Windows-style program, document and address
 * requests onto them. One installed TProcessHost does every start, wait, exit-code query and
 * release: either the real host built on posix_spawn and waitpid, or a scripted fake that
 * TScopedProcessHost swaps in. Each started process is known by a TProcessId counted up from 1,
 * and Release drops it. On the real host, a child still running at that point is reaped by a
 * detached thread. ResolveWindowsProgram turns a Windows path or bare name into a host request,
 * and StartWindowsProgram runs it. ShellExecuteOnHost sorts a shell request into program, folder,
 * document or address, then calls one of those two or the desktop opener.
 */
#include "platform/uProcess.h"

#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "platform/uSpecialFolders.h"
#include "platform/uWinFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The calling process's environment, which Start copies into every child's environment apart from
// the entries the request replaces.
extern char** environ;

namespace cvn {

// --- THostProcessHost ---------------------------------------------------------------------------

namespace {

// Maps a posix_spawn error number to the Win32 error that callers of Start expect; any number not
// listed, such as E2BIG, becomes ERROR_BAD_EXE_FORMAT.
DWORD ErrnoToWin32(int err)
{
    switch (err) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_BAD_EXE_FORMAT;
    }
}

// Turns a waitpid status into the code ExitCode reports: the exit status for a normal end, 128
// plus the signal for a killed child (SIGKILL, 9, gives 137), and 0 for any other status.
DWORD ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return DWORD(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return DWORD(128 + WTERMSIG(status));
    return 0;
}

} // namespace

THostProcessHost::~THostProcessHost()
{
    // Children that still run are left running; a thread reaps each so none stays a zombie.
    for (auto& [id, child] : m_children)
        if (!child.ended) {
            const pid_t pid = pid_t(child.pid);
            std::thread([pid] {
                int status = 0;
                // waitpid is retried only when a signal interrupted it; any other failure, such as
                // the child having been reaped elsewhere, ends the thread.
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
}

TProcessId THostProcessHost::Start(const TProcessRequest& request, DWORD& error)
{
    error = 0;
    // An empty program is reported as missing before anything else is checked.
    if (request.Program.isEmpty()) {
        error = ERROR_FILE_NOT_FOUND;
        return 0;
    }
    // The system takes each argument and entry up to its first NUL: one that holds a NUL would start
    // another program, or run it with another argument, than the one asked for. It is refused whole.
    const auto cut = [](const QString& text) { return text.contains(QChar(u'\0')); };
    if (cut(request.Program) || cut(request.WorkingDirectory) ||
        std::any_of(request.Arguments.begin(), request.Arguments.end(), cut) ||
        std::any_of(request.Environment.begin(), request.Environment.end(), cut)) {
        error = DWORD(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A working folder that is not an existing folder gives ERROR_DIRECTORY here rather than a
    // spawn error.
    if (!request.WorkingDirectory.isEmpty() && !QFileInfo(request.WorkingDirectory).isDir()) {
        error = ERROR_DIRECTORY;
        return 0;
    }
    // argv and envp point into these byte arrays, so the arrays must stay alive and unchanged
    // until the spawn call returns. The program is encoded as a file name, the arguments in the
    // local 8-bit encoding.
    std::vector<QByteArray> argBytes;
    argBytes.push_back(QFile::encodeName(request.Program));
    for (const QString& a : request.Arguments)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The caller's environment with the request's entries in place of variables of the same name.
    std::vector<QByteArray> envBytes;
    // An inherited entry is dropped when any request entry starts with its name and '='. For
    // example, "PATH=/bin" is dropped for a request entry "PATH=/opt/bin", while "PATHX=1" is
    // kept. An entry with nothing before '=', or with no '=' at all, is always kept.
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        const qsizetype eq = entry.indexOf('=');
        bool replaced = false;
        for (const QString& add : request.Environment)
            if (eq > 0 && add.toLocal8Bit().startsWith(entry.left(eq + 1)))
                replaced = true;
        if (!replaced)
            envBytes.push_back(entry);
    }
    // The request's entries come last, in their own order, after the inherited ones that were
    // kept.
    for (const QString& add : request.Environment)
        envBytes.push_back(add.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // A chdir file action makes the child switch to the working folder before the program runs;
    // the encoded path in dir must outlive the spawn call.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    QByteArray dir;
    if (!request.WorkingDirectory.isEmpty()) {
        dir = QFile::encodeName(request.WorkingDirectory);
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal dispositions and an empty mask, whatever ours are.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // A program with no slash is looked up through the search path by posix_spawnp; one with a
    // slash is used as the path it is.
    const bool bare = !request.Program.contains(QLatin1Char('/'));
    const int rc = bare ? ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data())
                        : ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) {
        error = ErrnoToWin32(rc);
        return 0;
    }
    // The table is locked only to record the child, so the spawn itself runs unlocked. Ids count
    // up from 1, so 0 never names a started process.
    std::lock_guard guard(m_lock);
    const TProcessId id = ++m_next;
    m_children.emplace(id, TChild{pid, false, 0});
    return id;
}

// Updates child from waitpid, blocking when block is set, and returns true once the child has
// ended. An ended child keeps its code, so later calls return at once without asking the system
// again.
bool THostProcessHost::Reap(TChild& child, bool block)
{
    if (child.ended)
        return true;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid_t(child.pid), &status, block ? 0 : WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == pid_t(child.pid)) {
        child.ended = true;
        child.exitCode = ExitCodeOf(status);
        return true;
    }
    if (rc < 0) {
        // Reaped elsewhere (a SIGCHLD handler of a library): it has ended, its code is lost.
        child.ended = true;
        child.exitCode = 0;
        return true;
    }
    // An rc of 0 means WNOHANG found the child still running; the child is left as it was.
    return false;
}

// Polls with non-blocking reaps and sleeps that start at 0.5 ms and double up to 20 ms (0.5, 1, 2,
// 4, 8, 16, 20, 20 ...), never sleeping past the deadline. A negative or zero timeout makes
// exactly one look. The lock is held only for each look, so other calls can run during the sleeps.
TWaitResult THostProcessHost::Wait(TProcessId id, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        {
            std::lock_guard guard(m_lock);
            auto it = m_children.find(id);
            if (it == m_children.end())
                return TWaitResult::wrFailed;
            if (Reap(it->second, false))
                return TWaitResult::wrFinished;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return TWaitResult::wrTimeout;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

// Reaps without blocking first, so a child that has just ended gives its code here even without an
// earlier Wait.
bool THostProcessHost::ExitCode(TProcessId id, DWORD& code)
{
    std::lock_guard guard(m_lock);
    auto it = m_children.find(id);
    if (it == m_children.end() || !Reap(it->second, false))
        return false;
    code = it->second.exitCode;
    return true;
}

// A child still running when released is waited for by a detached thread, so it leaves no zombie.
// The entry is erased either way, and an unknown id is ignored.
void THostProcessHost::Release(TProcessId id)
{
    std::lock_guard guard(m_lock);
    auto it = m_children.find(id);
    if (it == m_children.end())
        return;
    if (!Reap(it->second, false)) {
        const pid_t pid = pid_t(it->second.pid);
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    m_children.erase(it);
}

// Searches the host's PATH through Qt.
QString THostProcessHost::FindExecutable(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

// --- TFakeProcessHost ---------------------------------------------------------------------------

void TFakeProcessHost::Script(const QString& programName, TScript script)
{
    // Names are kept in lower case. Start matches them against the lower-cased file name of the
    // request's program, so a script for "wine" also covers "/usr/bin/Wine".
    m_scripts[programName.toLower()] = script;
}

TProcessId TFakeProcessHost::Start(const TProcessRequest& request, DWORD& error)
{
    // The request is recorded before the script is looked at, so failed starts appear in Requests
    // too.
    m_requests.push_back(request);
    const QString name = QFileInfo(request.Program).fileName().toLower();
    // An unscripted program keeps the TScript defaults: no start error, 0 ms of running and exit
    // code 0.
    TScript script;
    if (auto it = m_scripts.find(name); it != m_scripts.end())
        script = it->second;
    error = script.StartError;
    if (error != 0)
        return 0;
    TRun run;
    // A negative RunMs makes the run endless; its end time is then never used.
    run.endless = script.RunMs < 0;
    run.end = std::chrono::steady_clock::now() + std::chrono::milliseconds(script.RunMs < 0 ? 0 : script.RunMs);
    run.exitCode = script.ExitCode;
    const TProcessId id = ++m_next;
    m_runs.emplace(id, run);
    return id;
}

// Sleeps for real: until the scripted end when it falls within the timeout, else for the whole
// timeout. Example: a run scripted for 50 ms and waited on for 20 ms gives wrTimeout after 20 ms;
// a second wait of 40 ms then gives wrFinished after about 30 ms more.
TWaitResult TFakeProcessHost::Wait(TProcessId id, int timeoutMs)
{
    ++m_waitCalls;
    auto it = m_runs.find(id);
    if (it == m_runs.end())
        return TWaitResult::wrFailed;
    const auto now = std::chrono::steady_clock::now();
    const auto limit = now + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    if (!it->second.endless && it->second.end <= limit) {
        if (it->second.end > now)
            std::this_thread::sleep_until(it->second.end);
        return TWaitResult::wrFinished;
    }
    std::this_thread::sleep_until(limit);
    return TWaitResult::wrTimeout;
}

bool TFakeProcessHost::ExitCode(TProcessId id, DWORD& code)
{
    auto it = m_runs.find(id);
    // An unknown id, an endless run, or a run whose end time is still ahead gives false.
    if (it == m_runs.end() || it->second.endless || it->second.end > std::chrono::steady_clock::now())
        return false;
    code = it->second.exitCode;
    return true;
}

void TFakeProcessHost::Release(TProcessId id)
{
    auto it = m_runs.find(id);
    if (it == m_runs.end())
        return;
    // Counts releases of runs that had not ended yet, as ReleasedRunning reports.
    if (it->second.endless || it->second.end > std::chrono::steady_clock::now())
        ++m_releasedRunning;
    m_runs.erase(it);
}

QString TFakeProcessHost::FindExecutable(const QString& name)
{
    // Matching ignores case; the returned path uses the name as SetExecutables stored it.
    for (const QString& n : m_executables)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return QStringLiteral("/usr/bin/") + n;
    return {};
}

// --- The installed host -------------------------------------------------------------------------

namespace {

// Guards the installed host's slot during lookups and swaps.
std::mutex g_hostLock;
std::unique_ptr<TProcessHost>& HostSlot()
{
    // The real host is created on the first call to ProcessHost or SetProcessHost.
    static std::unique_ptr<TProcessHost> host = std::make_unique<THostProcessHost>();
    return host;
}

} // namespace

// The returned reference stays usable only until a later SetProcessHost replaces this host.
TProcessHost& ProcessHost()
{
    std::lock_guard guard(g_hostLock);
    return *HostSlot();
}

std::unique_ptr<TProcessHost> SetProcessHost(std::unique_ptr<TProcessHost> host)
{
    std::lock_guard guard(g_hostLock);
    // A null host puts a fresh real host in place, so the slot never holds null.
    if (!host)
        host = std::make_unique<THostProcessHost>();
    std::swap(HostSlot(), host);
    return host;
}

// The raw pointer to the fake is taken before ownership moves into the slot; it stays valid as
// long as the fake stays installed.
TScopedProcessHost::TScopedProcessHost()
{
    auto fake = std::make_unique<TFakeProcessHost>();
    m_fake = fake.get();
    m_previous = SetProcessHost(std::move(fake));
}

TScopedProcessHost::~TScopedProcessHost()
{
    // Puts the previous host back, which destroys the fake. Nested scopes must therefore end in
    // the reverse order they began.
    SetProcessHost(std::move(m_previous));
}

// --- Windows programs ---------------------------------------------------------------------------

namespace {

// Trims white space, then removes one pair of surrounding double quotes: "C:\a b\x.exe" in quotes
// comes back as C:\a b\x.exe. Inner quotes and a lone quote are left as they are.
QString Unquote(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

// Returns the part after the last backslash or colon: C:\a\b.exe gives b.exe, and C:b.exe gives
// b.exe. A text with neither is returned whole, because both searches give -1.
QString WinFileName(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char(':')));
    return path.mid(cut + 1);
}

// The INVALID_FILE_ATTRIBUTES test comes first, so a missing path counts as neither a file nor a
// folder.
bool IsFileAttr(DWORD attrs)
{
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolderAttr(DWORD attrs)
{
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

/// A bare program name as Windows' search for a program finds it.
QString SearchProgram(QString name)
{
    // ".exe" is added only when the file name part has no dot: notepad becomes notepad.exe, while
    // my.tool stays as it is.
    if (!WinFileName(name).contains(QLatin1Char('.')))
        name += QStringLiteral(".exe");
    // Folders are tried in this order: the current folder, the system folder, the Windows folder,
    // then each PATH entry. The first folder holding a file of that name, not a folder, wins, and
    // that file's full path is returned.
    QStringList folders{GetCurrentDirectoryW(), MachineSpecialFolder(CSIDL_SYSTEM),
                        MachineSpecialFolder(CSIDL_WINDOWS)};
    folders += GetEnvironmentVariableW(QStringLiteral("PATH")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString folder : folders) {
        // PATH entries may be quoted or padded with spaces; an entry that is empty after unquoting
        // is skipped.
        folder = Unquote(folder);
        if (folder.isEmpty())
            continue;
        if (!folder.endsWith(QLatin1Char('\\')))
            folder += QLatin1Char('\\');
        if (IsFileAttr(GetFileAttributesW(folder + name)))
            return GetFullPathNameW(folder + name);
    }
    return {};
}

// Matches regedit.exe or regedit in any folder, ignoring case.
bool IsRegEdit(const QString& path)
{
    const QString name = WinFileName(path);
    return name.compare(QStringLiteral("regedit.exe"), Qt::CaseInsensitive) == 0 ||
           name.compare(QStringLiteral("regedit"), Qt::CaseInsensitive) == 0;
}

QString WinePrefixEntry()
{
    // Empty when no machine is current; no WINEPREFIX entry is then added.
    return TMachine::HasCurrent() ? QStringLiteral("WINEPREFIX=") + TMachine::Current().Folder() : QString();
}

} // namespace

// The result is reset first, so after an error it holds only what was filled before the failing
// step. HostFile is already set when the file cannot be opened or is not a program.
DWORD ResolveWindowsProgram(const QString& winProgram, const QStringList& args, const QString& winWorkDir,
                            TResolvedProgram& resolved)
{
    resolved = TResolvedProgram{};
    resolved.Request.Arguments = args;
    // The working folder is checked before the program, so a bad folder gives ERROR_DIRECTORY even
    // when the program is also missing.
    if (!winWorkDir.isEmpty()) {
        const QString hostDir = WinPathToHostPath(winWorkDir);
        if (hostDir.isEmpty() || !QFileInfo(hostDir).isDir())
            return ERROR_DIRECTORY;
        resolved.Request.WorkingDirectory = hostDir;
    }
    const QString program = Unquote(winProgram);
    if (program.isEmpty())
        return ERROR_FILE_NOT_FOUND;

    if (IsRegEdit(program)) {
        const QString wine = ProcessHost().FindExecutable(QStringLiteral("wine"));
        if (wine.isEmpty())
            return ERROR_NOT_SUPPORTED_HERE;
        // Wine's editor has no argument that opens it at a key: it reads every other argument as
        // a file to import, and "/d" deletes keys. It gets none, so that whatever a caller passes
        // (a key path the registry supplied) can never change the registry.
        resolved.Request.Program = wine;
        resolved.Request.Arguments = QStringList{QStringLiteral("regedit")};
        if (const QString prefix = WinePrefixEntry(); !prefix.isEmpty())
            resolved.Request.Environment << prefix;
        return 0;
    }

    QString winPath;
    // A name with no backslash, colon or slash is searched for as a program; anything else is
    // turned into a full path that must exist.
    if (!program.contains(QLatin1Char('\\')) && !program.contains(QLatin1Char(':')) &&
        !program.contains(QLatin1Char('/'))) {
        winPath = SearchProgram(program);
        if (winPath.isEmpty())
            return ERROR_FILE_NOT_FOUND;
    } else {
        winPath = GetFullPathNameW(program);
        if (winPath.isEmpty())
            return ERROR_FILE_NOT_FOUND;
        const DWORD attrs = GetFileAttributesW(winPath);
        // A missing file gives ERROR_FILE_NOT_FOUND when its parent folder exists and
        // ERROR_PATH_NOT_FOUND otherwise; C:\nope\a.exe with no C:\nope gives the latter.
        if (attrs == INVALID_FILE_ATTRIBUTES) {
            const qsizetype cut = winPath.lastIndexOf(QLatin1Char('\\'));
            const QString parent = cut > 0 ? winPath.left(cut + 1) : QString();
            return IsFolderAttr(GetFileAttributesW(parent)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        }
        // A folder named as the program is refused as access denied.
        if (attrs & FILE_ATTRIBUTE_DIRECTORY)
            return ERROR_ACCESS_DENIED;
    }
    const QString hostFile = WinPathToHostPath(winPath);
    if (hostFile.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    resolved.HostFile = hostFile;

    QFile file(hostFile);
    if (!file.open(QIODevice::ReadOnly))
        return ERROR_ACCESS_DENIED;
    // The first four bytes decide how the file is run; a file shorter than two bytes matches no
    // case and gives ERROR_BAD_EXE_FORMAT.
    const QByteArray head = file.read(4);
    file.close();
    if (head.startsWith("MZ")) {
        const QString wine = ProcessHost().FindExecutable(QStringLiteral("wine"));
        if (wine.isEmpty())
            return ERROR_NOT_SUPPORTED_HERE;
        resolved.Request.Program = wine;
        // Wine gets the program's host file first, followed by the caller's arguments unchanged.
        resolved.Request.Arguments.prepend(hostFile);
        if (const QString prefix = WinePrefixEntry(); !prefix.isEmpty())
            resolved.Request.Environment << prefix;
        return 0;
    }
    if (head.startsWith("\x7f"
                        "ELF") ||
        head.startsWith("#!")) {
        // ELF files and scripts are run directly, so the host's execute bit must be set on them.
        if (!QFileInfo(hostFile).isExecutable())
            return ERROR_ACCESS_DENIED;
        resolved.Request.Program = hostFile;
        return 0;
    }
    return ERROR_BAD_EXE_FORMAT;
}

DWORD StartWindowsProgram(const QString& winProgram, const QStringList& args, const QString& winWorkDir, bool hidden,
                          TProcessId& id)
{
    // id is cleared first, so it is 0 on every error return.
    id = 0;
    TResolvedProgram resolved;
    if (const DWORD error = ResolveWindowsProgram(winProgram, args, winWorkDir, resolved); error != 0)
        return error;
    resolved.Request.Hidden = hidden;
    DWORD error = 0;
    id = ProcessHost().Start(resolved.Request, error);
    // A start that gave no id and no error number is reported as ERROR_BAD_EXE_FORMAT, so a
    // failure never returns 0.
    return id ? 0 : (error ? error : ERROR_BAD_EXE_FORMAT);
}

// The scheme before the first colon must be at least two characters long, start with a letter and
// go on with letters, digits, '+', '-' or '.'. So "ms-settings:x" qualifies, while "C:\x" (colon
// at index 1) and "1a:x" do not.
bool IsUrlText(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 2)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = text[i];
        const bool ok =
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (i > 0 && (c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')));
        if (!ok)
            return false;
    }
    return true;
}

namespace {

// Any value above 32 means success to callers of the shell's execute; the SE_ERR_ values are its
// error codes.
constexpr int kShellOk = 42;
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_BADFORMAT = 11;
constexpr int SE_ERR_NOASSOC = 31;

// Hands a path or address to xdg-open. A missing opener and a failed start both give
// SE_ERR_NOASSOC, and the start's own error is not kept.
int OpenWithDesktop(const QString& target, TProcessId* id)
{
    const QString opener = ProcessHost().FindExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return SE_ERR_NOASSOC;
    TProcessRequest request;
    request.Program = opener;
    request.Arguments << target;
    DWORD error = 0;
    const TProcessId started = ProcessHost().Start(request, error);
    if (!started)
        return SE_ERR_NOASSOC;
    // The opener hands the document on and ends; there is no process of the document to wait for.
    ProcessHost().Release(started);
    if (id)
        *id = 0;
    return kShellOk;
}

bool VerbIs(const QString& verb, const char* name)
{
    return verb.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// An .exe or .com extension is enough. Otherwise the first bytes must mark a PE or ELF file, or a
// "#!" script with the execute bit. A file that cannot be opened is no program.
bool IsProgramFile(const QString& hostFile, const QString& winPath)
{
    const QString ext = winPath.mid(winPath.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    if (ext == QLatin1String("exe") || ext == QLatin1String("com"))
        return true;
    QFile file(hostFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head.startsWith("MZ") ||
           head.startsWith("\x7f"
                           "ELF") ||
           (head.startsWith("#!") && QFileInfo(hostFile).isExecutable());
}

// Maps Win32 errors from resolving or starting to shell codes; ERROR_NOT_SUPPORTED_HERE and every
// other unlisted error become SE_ERR_NOASSOC.
int ShellCodeOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
        return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
        return SE_ERR_ACCESSDENIED;
    case ERROR_BAD_EXE_FORMAT:
        return SE_ERR_BADFORMAT;
    default:
        return SE_ERR_NOASSOC;
    }
}

} // namespace

int ShellExecuteOnHost(const QString& verb, const QString& file, const QStringList& args, const QString& winWorkDir,
                       bool hidden, TProcessId* id)
{
    // id is cleared first, so every failure leaves 0 in it.
    if (id)
        *id = 0;
    const QString target = Unquote(file);
    const bool openVerb = verb.isEmpty() || VerbIs(verb, "open") || VerbIs(verb, "explore");
    if (target.isEmpty())
        return SE_ERR_FNF;
    // Addresses go to the desktop opener only for an opening verb; any other verb on them has no
    // handler.
    if (IsUrlText(target) && !(target.size() > 2 && target[1] == QLatin1Char(':')))
        return openVerb ? OpenWithDesktop(target, id) : SE_ERR_NOASSOC;

    // A bare program name is searched as the shell would.
    if (!target.contains(QLatin1Char('\\')) && !target.contains(QLatin1Char(':')) && IsRegEdit(target)) {
        // A bare regedit name is started without checking for a file of the machine, since
        // ResolveWindowsProgram maps it to Wine's editor before any file lookup.
        TProcessId started = 0;
        const DWORD error = StartWindowsProgram(target, args, winWorkDir, hidden, started);
        if (error != 0)
            return ShellCodeOf(error);
        // When the caller does not take the id, the process is still released, so it is reaped
        // when it ends.
        if (id)
            *id = started;
        else
            ProcessHost().Release(started);
        return kShellOk;
    }

    QString winPath = target;
    // A bare name is first searched for as a program; when none is found, its full path as a plain
    // name is used instead.
    const bool bare = !target.contains(QLatin1Char('\\')) && !target.contains(QLatin1Char(':'));
    if (bare) {
        winPath = SearchProgram(target);
        if (winPath.isEmpty())
            winPath = GetFullPathNameW(target);
    } else {
        winPath = GetFullPathNameW(target);
    }
    const DWORD attrs = GetFileAttributesW(winPath);
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const qsizetype cut = winPath.lastIndexOf(QLatin1Char('\\'), winPath.endsWith(QLatin1Char('\\')) ? -2 : -1);
        const QString parent = cut > 0 ? winPath.left(cut + 1) : QString();
        return IsFolderAttr(GetFileAttributesW(parent)) ? SE_ERR_FNF : SE_ERR_PNF;
    }
    const QString hostPath = WinPathToHostPath(winPath);
    if (hostPath.isEmpty())
        return SE_ERR_FNF;
    // Folders go to the opener by host path; only open, explore or no verb opens them.
    if (attrs & FILE_ATTRIBUTE_DIRECTORY)
        return openVerb ? OpenWithDesktop(hostPath, id) : SE_ERR_NOASSOC;

    if (IsProgramFile(hostPath, winPath)) {
        // Programs accept open, explore, runas or no verb; print, edit and any other verb on them
        // give SE_ERR_NOASSOC.
        if (!openVerb && !VerbIs(verb, "runas"))
            return SE_ERR_NOASSOC;
        TResolvedProgram resolved;
        if (const DWORD error = ResolveWindowsProgram(winPath, args, winWorkDir, resolved); error != 0)
            return ShellCodeOf(error);
        resolved.Request.Hidden = hidden;
        // runas adds CVN_USER_ADMIN=1 to the child's environment, next to any WINEPREFIX entry set
        // during resolving.
        if (VerbIs(verb, "runas"))
            resolved.Request.Environment << QStringLiteral("CVN_USER_ADMIN=1");
        DWORD error = 0;
        const TProcessId started = ProcessHost().Start(resolved.Request, error);
        if (!started)
            return ShellCodeOf(error ? error : ERROR_BAD_EXE_FORMAT);
        if (id)
            *id = started;
        else
            ProcessHost().Release(started);
        return kShellOk;
    }
    // Documents open only with no verb or with open; explore, which opens folders, has no handler
    // for a document.
    if (!verb.isEmpty() && !VerbIs(verb, "open"))
        return SE_ERR_NOASSOC;
    return OpenWithDesktop(hostPath, id);
}

} // namespace cvn
