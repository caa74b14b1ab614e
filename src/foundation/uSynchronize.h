#pragma once
// How worker threads talk to the main thread, and how the main thread waits for them.
//
// A worker hands a piece of work to the main thread with `Synchronize` and is blocked until the
// main thread has run it (a blocking queued invocation on the application object). The main
// thread therefore must never wait blindly for a worker: every wait of the main thread is a loop
// that keeps processing events (`WaitPumping`), otherwise a worker inside `Synchronize` and the
// waiting main thread would block each other for ever.

#include <functional>

namespace cvn {

/// Runs `fn` in the main thread and returns when it has run. Called in the main thread, `fn`
/// runs at once. An exception thrown by `fn` never crosses the main thread's event dispatch: it
/// is caught there and thrown again in the calling thread. Without an application object (tools
/// and benchmarks that have no event loop) `fn` runs in the calling thread, but never at the
/// same time as another synchronized call, so handlers still run one at a time.
void Synchronize(const std::function<void()>& fn);

/// True in the thread that owns the application object (or, without one, in the first thread
/// that asked).
[[nodiscard]] bool IsMainThread() noexcept;

/// Processes the calling thread's events until `done()` holds or `timeoutMs` milliseconds have
/// passed (a negative timeout waits for ever). The condition is looked at after every batch of
/// events and at least every few milliseconds, so a flag set by a worker without posting an
/// event is noticed too. Returns `done()` at the end: false means the time ran out.
[[nodiscard]] bool WaitPumping(const std::function<bool()>& done, int timeoutMs = -1);

/// Processes the events waiting for the calling thread, without waiting for new ones. True when
/// at least one event was processed. Quitting the application is never triggered by it: a quit
/// request only ends an event loop that is running, which this is not.
bool PumpOneMessage();

} // namespace cvn
