/*
 * Records a bounded, indented trace of routine entries, exits and messages from any thread into a
 * line list that can be read back as text. The Trace* free functions check the global switch
 * without a lock, then reach the single handler under g_handlerLock, and its methods take the
 * handler's own lock inside, always in that order. The handler keeps one depth per thread id and
 * starts a thread it has not seen at the creator thread's current depth. TTraceScope pairs an
 * entry with an exit for a scope and drops the exit when the scope is left by an exception.
 */
#include "foundation/uPelloryHandler.h"

#include <memory>
#include <new>

#include <sys/syscall.h>
#include <unistd.h>

namespace cvn {

// Fetched once per thread by the system call and cached thread-locally, so later calls make no
// kernel trip.
std::uint32_t CurrentTraceThreadId() noexcept
{
    // The kernel's id is small and stable for the thread's life, like a Windows thread id; the
    // pthread handle would print as a long address.
    static thread_local const std::uint32_t id = std::uint32_t(::syscall(SYS_gettid));
    return id;
}

// --- TListTraces --------------------------------------------------------------------------------

void TListTraces::Add(QByteArray line)
{
    m_lines.push_back(std::move(line));
    Trim();
}

void TListTraces::SetMaxCount(std::int32_t maxCount)
{
    m_maxCount = maxCount;
    Trim();
}

void TListTraces::Trim()
{
    // A negative maximum keeps every line and 0 empties the list; otherwise the oldest lines go
    // first, so with a maximum of 3 a fourth Add drops the first line.
    if (m_maxCount < 0)
        return;
    while (m_lines.size() > std::size_t(m_maxCount))
        m_lines.pop_front();
}

QByteArray TListTraces::GetText() const
{
    // Sizes the buffer for every line plus its CRLF so the text is built with one allocation; an
    // empty list gives an empty text.
    qsizetype size = 0;
    for (const QByteArray& line : m_lines)
        size += line.size() + 2;
    QByteArray text;
    text.reserve(size);
    for (const QByteArray& line : m_lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

QByteArray TListTraces::Line(std::int32_t index) const
{
    // An index outside the list gives an empty line instead of failing.
    if (index < 0 || std::size_t(index) >= m_lines.size())
        return {};
    return m_lines[std::size_t(index)];
}

// --- TListIDs -----------------------------------------------------------------------------------

std::int64_t& TListIDs::GetDepth(std::uint32_t threadId, std::int64_t startDepth)
{
    // Only a thread id not seen before gets startDepth; a known thread keeps its own depth, and
    // callers change the returned reference in place while the handler lock is held.
    return m_depths.try_emplace(threadId, startDepth).first->second;
}

// --- TPelloryHandler ----------------------------------------------------------------------------

namespace {

QByteArray Indent(std::int64_t count)
{
    // A negative depth indents by nothing.
    return QByteArray(qsizetype(count < 0 ? 0 : count), ' ');
}

QByteArray Bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

TPelloryHandler::TPelloryHandler(THandle ownerWnd) : m_creatorThreadId(CurrentTraceThreadId()), m_ownerWnd(ownerWnd)
{
    SetDefaultDumpFile();
}

TPelloryHandler::~TPelloryHandler() = default;

QByteArray TPelloryHandler::ThreadPrefix(std::uint32_t threadId) const
{
    // Lines of the thread that built the handler carry no prefix; another thread's read like
    // "[4711]: Name ->".
    if (threadId == m_creatorThreadId)
        return {};
    return '[' + QByteArray::number(threadId) + "]: ";
}

void TPelloryHandler::AddLine(QByteArray line)
{
    m_traces.Add(std::move(line));
}

void TPelloryHandler::AddEnter(std::string_view name)
{
    // The unlocked check spares a disabled trace the lock; the check under the lock catches
    // tracing switched off while this thread waited.
    if (!bLogTrace())
        return;
    const std::uint32_t id = CurrentTraceThreadId();
    std::lock_guard guard(m_lock);
    if (!bLogTrace()) // switched off while this thread waited for the lock
        return;
    std::int64_t& depth = m_threads.GetDepth(id, m_creatorDepth);
    // The entry line is indented by depth+1 before the depth grows: with step 2 a first entry
    // prints at one space and sets depth 2, and a nested entry prints at three spaces.
    AddLine(Indent(depth + 1) + ThreadPrefix(id) + Bytes(name) + " ->");
    depth += m_depthStep;
    if (id == m_creatorThreadId)
        m_creatorDepth = depth;
}

void TPelloryHandler::AddExit(std::string_view name)
{
    if (!bLogTrace())
        return;
    const std::uint32_t id = CurrentTraceThreadId();
    std::lock_guard guard(m_lock);
    if (!bLogTrace())
        return;
    std::int64_t& depth = m_threads.GetDepth(id, m_creatorDepth);
    // The depth drops before the exit line is printed, so the exit line lines up with its entry
    // line; it never goes below 0, so an exit without an entry prints at one space.
    depth = depth > m_depthStep ? depth - m_depthStep : 0;
    if (id == m_creatorThreadId)
        m_creatorDepth = depth;
    AddLine(Indent(depth + 1) + ThreadPrefix(id) + Bytes(name) + " <-");
}

void TPelloryHandler::AddMessage(std::string_view text)
{
    if (!bLogTrace())
        return;
    std::lock_guard guard(m_lock);
    if (bLogTrace())
        AddMessageLocked(text);
}

void TPelloryHandler::AddMessageLocked(std::string_view text)
{
    const std::uint32_t id = CurrentTraceThreadId();
    const std::int64_t depth = m_threads.GetDepth(id, m_creatorDepth);
    // Messages sit one space deeper than the entry line of the routine they are in; the caller
    // holds m_lock.
    AddLine(Indent(depth + 2) + ThreadPrefix(id) + Bytes(text));
}

void TPelloryHandler::SetbLogTrace(bool value)
{
    // Under the lock, so that two threads switching at once record one marker, not two.
    std::lock_guard guard(m_lock);
    // Setting the current value again adds no marker.
    if (m_logTrace.load(std::memory_order_relaxed) == value)
        return;
    if (value) {
        // Switched on before its marker and off only after its marker, so the two markers bracket
        // the lines recorded while on; AddMessageLocked itself does not check the flag.
        m_logTrace.store(true, std::memory_order_relaxed);
        AddMessageLocked(kLogEnabledMarker);
    } else {
        AddMessageLocked(kLogDisabledMarker);
        m_logTrace.store(false, std::memory_order_relaxed);
    }
}

void TPelloryHandler::SetbSaveCodeTraceOnException(bool value)
{
    m_saveCodeTrace.store(value, std::memory_order_relaxed);
    // Turning this on also turns tracing on; turning it off leaves tracing as it is.
    if (value)
        SetbLogTrace(true);
}

std::int32_t TPelloryHandler::iMaxTraceLines() const
{
    std::lock_guard guard(m_lock);
    return m_traces.MaxCount();
}

void TPelloryHandler::SetiMaxTraceLines(std::int32_t value)
{
    std::lock_guard guard(m_lock);
    m_traces.SetMaxCount(value);
}

QByteArray TPelloryHandler::GetTraceText() const
{
    std::lock_guard guard(m_lock);
    return m_traces.GetText();
}

// --- The global trace routines ------------------------------------------------------------------

std::atomic<bool> g_traceSwitch{true};

namespace {

// The handler's lifetime lock: a worker that traces while the shell frees the handler must not
// reach a freed object. Taken only while tracing is on.
std::mutex g_handlerLock;
std::unique_ptr<TPelloryHandler> g_handler;

inline bool On() noexcept
{
    return g_traceSwitch.load(std::memory_order_relaxed);
}

template <typename Fn> void WithHandler(Fn&& fn)
{
    // The lifetime lock is held while fn runs, so FreeTraceHandler cannot destroy the handler
    // under a running call; fn then takes the handler's own lock inside it.
    std::lock_guard guard(g_handlerLock);
    if (g_handler)
        fn(*g_handler);
}

void Enter(const QByteArray& text)
{
    WithHandler([&](TPelloryHandler& h) { h.AddEnter(std::string_view(text.constData(), std::size_t(text.size()))); });
}

void Exit(const QByteArray& text)
{
    WithHandler([&](TPelloryHandler& h) { h.AddExit(std::string_view(text.constData(), std::size_t(text.size()))); });
}

void Message(const QByteArray& text)
{
    WithHandler(
        [&](TPelloryHandler& h) { h.AddMessage(std::string_view(text.constData(), std::size_t(text.size()))); });
}

QByteArray BoolWord(bool value)
{
    return value ? QByteArrayLiteral("True") : QByteArrayLiteral("False");
}

QByteArray BoolMark(bool value)
{
    return value ? QByteArrayLiteral(" (TRUE)") : QByteArrayLiteral(" (FALSE)");
}

} // namespace

void InitTraceHandler(TPelloryHandler::THandle ownerWnd)
{
    std::lock_guard guard(g_handlerLock);
    // The handler is built only once; later calls only reapply the global switch to tracing and to
    // saving the trace on exception.
    if (!g_handler) {
        g_handler = std::make_unique<TPelloryHandler>(ownerWnd);
        g_handler->ApplyInitDefaults();
    }
    const bool on = On();
    g_handler->SetbLogTrace(on);
    g_handler->SetbSaveCodeTraceOnException(on);
}

void FreeTraceHandler()
{
    std::unique_ptr<TPelloryHandler> old;
    {
        std::lock_guard guard(g_handlerLock);
        // The handler is moved out under the lock and destroyed when old leaves scope after the
        // lock is released, so a thread waiting on the lock then finds no handler.
        old = std::move(g_handler);
    }
}

TPelloryHandler* TraceHandler() noexcept
{
    std::lock_guard guard(g_handlerLock);
    return g_handler.get();
}

void SetTraceEnabled(bool flag)
{
    std::lock_guard guard(g_handlerLock);
    // The switch and the handler change together under the lifetime lock, taken before the
    // handler's lock as on the trace paths.
    g_traceSwitch.store(flag, std::memory_order_relaxed);
    if (g_handler)
        g_handler->SetbLogTrace(flag);
}

bool TraceEnabled() noexcept
{
    return On();
}

void TraceEnter(std::string_view& savedName, std::string_view name)
{
    // savedName is set even while tracing is off; the entry line is made only when it is on.
    savedName = name;
    if (On())
        Enter(Bytes(name));
}

void TraceEnterStr(std::string_view& savedName, std::string_view name, std::string_view value)
{
    if (!On())
        return;
    savedName = name;
    // Lines read "Name: [value]"; the bool and int variants give "Name: True" and "Name: 5".
    Enter(Bytes(name) + ": [" + Bytes(value) + ']');
}

void TraceEnterStrW(std::string_view& savedName, std::string_view name, const QString& value)
{
    if (!On())
        return;
    savedName = name;
    Enter(Bytes(name) + ": [" + value.toUtf8() + ']');
}

void TraceEnterBool(std::string_view& savedName, std::string_view name, bool value)
{
    if (!On())
        return;
    savedName = name;
    Enter(Bytes(name) + ": " + BoolWord(value));
}

void TraceEnterInt(std::string_view& savedName, std::string_view name, std::int32_t value)
{
    if (!On())
        return;
    savedName = name;
    Enter(Bytes(name) + ": " + QByteArray::number(value));
}

void TraceExit(std::string_view name)
{
    if (On())
        Exit(Bytes(name));
}

void TraceExitStr(std::string_view name, std::string_view value)
{
    if (On())
        Exit(Bytes(name) + ": [" + Bytes(value) + ']');
}

void TraceExitStrW(std::string_view name, const QString& value)
{
    if (On())
        Exit(Bytes(name) + ": [" + value.toUtf8() + ']');
}

void TraceExitBool(std::string_view name, bool value)
{
    if (On())
        Exit(Bytes(name) + ": " + BoolWord(value));
}

void TraceExitInt(std::string_view name, std::int32_t value)
{
    if (On())
        Exit(Bytes(name) + ": " + QByteArray::number(value));
}

void TraceExitInt64(std::string_view name, std::int64_t value)
{
    if (On())
        Exit(Bytes(name) + ": " + QByteArray::number(qint64(value)));
}

void TraceMsg(std::string_view text)
{
    if (On())
        Message(Bytes(text));
}

void TraceMsgStr(std::string_view text)
{
    // The same as TraceMsg.
    TraceMsg(text);
}

void TraceMsgW(const QString& text)
{
    if (On())
        Message(text.toUtf8());
}

void TraceMsgBool(std::string_view text, bool value)
{
    // BoolMark appends " (TRUE)" or " (FALSE)", giving for example "Ready (TRUE)".
    if (On())
        Message(Bytes(text) + BoolMark(value));
}

void TraceMsgBoolW(const QString& text, bool value)
{
    if (On())
        Message(text.toUtf8() + BoolMark(value));
}

void TraceMsgInt(std::string_view text, std::int32_t value)
{
    // Gives for example "Count (5)".
    if (On())
        Message(Bytes(text) + " (" + QByteArray::number(value) + ')');
}

void TTraceScope::Enter() noexcept
{
    // The number of exceptions in flight at entry lets Leave tell a normal exit from unwinding,
    // even for a scope inside a destructor that runs during unwinding.
    m_exceptions = std::uncaught_exceptions();
    // A trace line that cannot be allocated is lost; the traced routine goes on.
    try {
        std::string_view saved;
        // Only bad_alloc is caught; any other exception ends the program here, as the method is
        // noexcept.
        TraceEnter(saved, m_name);
    } catch (const std::bad_alloc&) {
    }
}

void TTraceScope::Leave() noexcept
{
    // Left by an exception: no exit line. Entered while the trace was off and left after it was
    // switched on: the exit line is recorded (and lowers the depth, never below 0) unless an
    // exception is on its way.
    const int now = std::uncaught_exceptions();
    // A count other than the one at entry means an exception is passing: entered with 0 and left
    // with 1 writes nothing, while entered with 1 inside an unwinding destructor and left with 1
    // writes the exit line; a negative stored count is compared with 0.
    if (m_exceptions < 0 ? now != 0 : now != m_exceptions)
        return;
    try {
        TraceExit(m_name);
    } catch (const std::bad_alloc&) {
    }
}

} // namespace cvn
