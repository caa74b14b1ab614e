#pragma once
// The function trace: a bounded ring of the last enter, exit and message lines of the traced
// routines, kept by the one trace handler and written into the bug-report dump after an
// unexpected exception. The global Trace* routines are the only entry points the program calls.
//
// The bug report (uPelloryHandler_Dump.cpp, uPelloryHandler_Report.cpp): after an unexpected
// exception the handler appends to the dump file a small system report of our own (values
// redacted) and the trace block, and tells the user where the file is.

#include "foundation/uUnicodeStringList.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace cvn {

/// The id of the calling thread as the trace shows it (the kernel's thread id, decimal).
std::uint32_t CurrentTraceThreadId() noexcept;

/// FIFO of trace lines (UTF-8) holding at most `MaxCount` lines; the oldest drop first.
/// Not locked: the handler guards it.
class TListTraces
{
public:
    /// Appends a line, then drops the oldest lines while more than the maximum are held.
    void Add(QByteArray line);
    /// Sets the capacity and trims at once. A negative maximum keeps every line.
    void SetMaxCount(std::int32_t maxCount);
    std::int32_t MaxCount() const noexcept { return m_maxCount; }
    std::int32_t Count() const noexcept { return std::int32_t(m_lines.size()); }
    /// Every line followed by CR LF, oldest first.
    QByteArray GetText() const;
    /// The line at `index` (0 = oldest); empty outside the range.
    QByteArray Line(std::int32_t index) const;
    void Clear() { m_lines.clear(); }

private:
    void Trim();
    std::deque<QByteArray> m_lines;
    std::int32_t m_maxCount = 500;
};

/// The nesting depth of each thread that has traced. Not locked: the handler guards it.
class TListIDs
{
public:
    /// The depth slot of `threadId`; a thread seen for the first time starts at `startDepth`.
    std::int64_t& GetDepth(std::uint32_t threadId, std::int64_t startDepth);
    std::size_t Count() const noexcept { return m_depths.size(); }

private:
    std::unordered_map<std::uint32_t, std::int64_t> m_depths;
};

/// The trace handler: records enter, exit and message lines into its ring while `bLogTrace` is
/// on. Lines are indented by the nesting depth of their thread; lines of threads other than the
/// creator carry "[id]: ". Every operation may be called from any thread: the ring and the
/// depth list are guarded by one lock (a worker tracing for the first time while another thread
/// traces must not corrupt the depth list).
class TPelloryHandler
{
public:
    /// Window handle of the owner of the handler's message boxes (0: none).
    using THandle = std::uintptr_t;

    explicit TPelloryHandler(THandle ownerWnd = 0);
    virtual ~TPelloryHandler();
    TPelloryHandler(const TPelloryHandler&) = delete;
    TPelloryHandler& operator=(const TPelloryHandler&) = delete;

    /// Enter line: depth + 1 spaces, thread prefix, name + " ->"; then the depth rises by the step.
    void AddEnter(std::string_view name);
    /// Exit: the depth drops by the step (never below 0); then depth + 1 spaces, prefix, name + " <-".
    void AddExit(std::string_view name);
    /// Message line: depth + 2 spaces, prefix, text; the depth stays.
    void AddMessage(std::string_view text);

    bool bLogTrace() const noexcept { return m_logTrace.load(std::memory_order_relaxed); }
    /// Switching on sets the flag and then records the enabled marker; switching off records the
    /// disabled marker and then clears the flag; setting the current value records nothing.
    void SetbLogTrace(bool value);

    bool bSaveCodeTraceOnException() const noexcept { return m_saveCodeTrace.load(std::memory_order_relaxed); }
    /// Switching it on also switches `bLogTrace` on.
    void SetbSaveCodeTraceOnException(bool value);

    std::int32_t iMaxTraceLines() const;
    /// Stores the ring's capacity and drops the oldest lines at once. Negative: no limit.
    void SetiMaxTraceLines(std::int32_t value);

    /// The ring as text: every line + CR LF, oldest first (taken under the lock).
    QByteArray GetTraceText() const;

    // --- The bug-report dump (configured in the main thread before exceptions are caught) ------

    const QString& wsDumpFileName() const noexcept { return m_dumpFileName; }
    const QString& wsDumpFilePath() const noexcept { return m_dumpFilePath; }
    const QString& wsDumpFileExt() const noexcept { return m_dumpFileExt; }
    std::uint8_t SaveDumpPathTo() const noexcept { return m_saveDumpPathTo; }
    /// The dump's name without folder; the setter keeps only the file-name part of its value.
    void SetwsDumpFileName(const QString& value);
    /// The dump's folder with a trailing backslash; the setter ignores an empty value.
    void SetwsDumpFilePath(const QString& value);
    /// The dump's extension; the setter puts "." before a value of two or more characters that
    /// lacks it ("log" gives ".log", "x" stays "x").
    void SetwsDumpFileExt(const QString& value);
    /// Folder + name + extension, recomputed by every setter.
    const QString& wsDumpFileNameFull() const noexcept { return m_dumpFileNameFull; }
    /// 1 the desktop, 2 the program folder, 3 the temporary folder; the setter also sets the folder
    /// (another value keeps the folder).
    void SetSaveDumpPathTo(std::uint8_t value);
    /// Name "debug", extension ".txt", the desktop.
    void SetDefaultDumpFile();

    /// The folders, files and INI files (masks allowed) the system report describes, and its
    /// registry keys (full paths with their root names).
    TWStrList Folders;
    TWStrList Files;
    TWStrList IniFiles;
    TWStrList RegistryKeys;
    /// Adds a folder (expanded by ExpandReportPath, with a trailing backslash) unless an equal
    /// entry (ignoring case) is there; true when it is listed afterwards, false for an empty text.
    bool AddFolder(const QString& text);
    bool AddFile(const QString& text);
    bool AddIniFile(const QString& text);
    /// A leading special-folder name ("CSIDL_APPDATA\x"; the longest matching name wins) becomes
    /// that folder of the machine, then environment variables are expanded.
    QString ExpandReportPath(const QString& text) const;

    std::uint8_t MsgIconType = 1; ///< 1 error, 2 warning, 3 information, 4 question; 0 shows no box
    bool bCatchExceptions = true;
    bool bCreateReport = true;
    bool bAskOpenDump = false;
    bool bEnumVisibleWindows = false;
    bool bEnumProcesses = false;
    bool bEnumProcessModules = false;
    bool bDumpFileUnicode = false; ///< a new dump is UTF-16LE, else UTF-8
    QString wsMessageText;
    QString wsCaption;
    /// Called with the handler for the Help button, a Yes and an OK answer of the exception box.
    std::function<void(TPelloryHandler&)> OnHelp;
    std::function<void(TPelloryHandler&)> OnYes;
    std::function<void(TPelloryHandler&)> OnOk;

    /// True when the dump can be appended to: an existing dump gets a line break (and decides the
    /// encoding by its byte-order mark); a new one is created holding only its byte-order mark in a
    /// folder made when missing. Otherwise the box "Cannot create file: "<path>"" and false.
    bool PrepareDumpFile();
    /// The application's exception handler: appends the message text (while tracing is off), the
    /// system report and the trace block to the dump, then tells the user in a box where the dump
    /// is. `exception` may be null (a debug-log dump). Nothing without bCatchExceptions or when
    /// the dump cannot be written.
    void HandleException(const void* sender, const std::exception* exception);
    /// Appends the trace block (after a line break).
    void WriteTraceBlock();
    /// Appends the system report made for `exceptionText`.
    void WriteSystemReport(const QString& exceptionText);
    /// The exception's class chain from the root down joined by " => ", two spaces and its
    /// message; "n/a" for null.
    static QString ExceptionText(const std::exception* exception);
    /// Settings InitTraceHandler gives a new handler: full report, "dump.txt" in the program folder.
    void ApplyInitDefaults();

    /// The texts of the switch markers.
    static constexpr std::string_view kLogEnabledMarker = "<-------- Log trace is enabled -------->";
    static constexpr std::string_view kLogDisabledMarker = "<-------- Log trace is disabled -------->";

private:
    void AddLine(QByteArray line);
    QByteArray ThreadPrefix(std::uint32_t threadId) const;
    void AddMessageLocked(std::string_view text);

    mutable std::mutex m_lock;
    TListTraces m_traces;
    std::int64_t m_creatorDepth = 0;
    TListIDs m_threads;
    const std::int32_t m_depthStep = 2;
    std::atomic<bool> m_saveCodeTrace{true};
    std::atomic<bool> m_logTrace{true};
    const std::uint32_t m_creatorThreadId;
    THandle m_ownerWnd = 0;

    void UpdateFullName();
    bool AppendText(const QString& text);
    QString m_dumpFileName;
    QString m_dumpFilePath;
    QString m_dumpFileExt;
    QString m_dumpFileNameFull;
    std::uint8_t m_saveDumpPathTo = 1;
};

/// Creates the one trace handler when there is none, then copies the trace switch into its
/// `bLogTrace` and `bSaveCodeTraceOnException`. Call before any traced routine runs.
void InitTraceHandler(TPelloryHandler::THandle ownerWnd);
/// Frees the trace handler. Trace calls made afterwards (or racing with it) record nothing.
void FreeTraceHandler();
/// The trace handler, or null outside InitTraceHandler .. FreeTraceHandler. Only for the code
/// that configures it (the shell, the bug report); callers must not keep the pointer across
/// FreeTraceHandler.
TPelloryHandler* TraceHandler() noexcept;
/// Hands an exception that reached the top of an event handler to the trace handler's
/// HandleException (nothing when there is no handler). Call it from a catch block.
void HandleApplicationException(std::exception_ptr exception);
/// Runs `fn` and hands any exception it throws to HandleApplicationException: no exception ever
/// crosses the toolkit's event dispatch.
void RunGuarded(const std::function<void()>& fn);
/// Sets the trace switch and, when the handler exists, its `bLogTrace`.
void SetTraceEnabled(bool flag);
/// The trace switch (starts on).
bool TraceEnabled() noexcept;

// The trace routines. Each returns at once while the trace switch is off. Names are the routine's
// own name, "TClass.Method", and must outlive the matching exit call (pass string literals).
// The enter routines hand the name back in `savedName` for the exit call.

/// Enter line for `name`; `savedName` is set even while tracing is off.
void TraceEnter(std::string_view& savedName, std::string_view name);
/// Enter line for name + ": [" + value + "]"; `savedName` is set only while tracing is on.
void TraceEnterStr(std::string_view& savedName, std::string_view name, std::string_view value);
void TraceEnterStrW(std::string_view& savedName, std::string_view name, const QString& value);
/// Enter line for name + ": True" / ": False".
void TraceEnterBool(std::string_view& savedName, std::string_view name, bool value);
/// Enter line for name + ": " + decimal.
void TraceEnterInt(std::string_view& savedName, std::string_view name, std::int32_t value);

void TraceExit(std::string_view name);
/// Exit line for name + ": [" + value + "]".
void TraceExitStr(std::string_view name, std::string_view value);
void TraceExitStrW(std::string_view name, const QString& value);
/// Exit line for name + ": True" / ": False".
void TraceExitBool(std::string_view name, bool value);
/// Exit line for name + ": " + decimal.
void TraceExitInt(std::string_view name, std::int32_t value);
void TraceExitInt64(std::string_view name, std::int64_t value);

/// Message line with the text.
void TraceMsg(std::string_view text);
void TraceMsgStr(std::string_view text);
void TraceMsgW(const QString& text);
/// Message line text + " (TRUE)" / " (FALSE)".
void TraceMsgBool(std::string_view text, bool value);
void TraceMsgBoolW(const QString& text, bool value);
/// Message line text + " (" + decimal + ")".
void TraceMsgInt(std::string_view text, std::int32_t value);

/// The trace switch as TTraceScope reads it inline; everything else goes through TraceEnabled
/// and SetTraceEnabled.
extern std::atomic<bool> g_traceSwitch;

/// Traces the routine it is declared in: the enter line now, the exit line on every return. An
/// exception that leaves the scope skips the exit line, as with the explicit calls, so the ring
/// ends where the exception happened. Declare it as the routine's first statement with the
/// routine's own name as a literal ("TCVN_main.FormCreate"): the name is kept, never copied.
/// While the trace is off it costs one relaxed load of the switch on entry and one on exit; no
/// text is built and the handler is not reached.
class TTraceScope
{
public:
    explicit TTraceScope(std::string_view name) noexcept : m_name(name)
    {
        if (g_traceSwitch.load(std::memory_order_relaxed)) [[unlikely]]
            Enter();
    }
    ~TTraceScope()
    {
        if (g_traceSwitch.load(std::memory_order_relaxed)) [[unlikely]]
            Leave();
    }
    TTraceScope(const TTraceScope&) = delete;
    TTraceScope& operator=(const TTraceScope&) = delete;

private:
    void Enter() noexcept;
    void Leave() noexcept;
    std::string_view m_name;
    /// Exceptions in flight when the enter line was recorded; -1: entered while the trace was off.
    int m_exceptions = -1;
};

} // namespace cvn
