#pragma once
// Named mutexes of the program and the question asked when a second instance starts. The mutexes
// are markers between processes: "Corvenna" (one instance), "Global\Corvenna" (the program runs),
// the scan pair and the agent's pair (only tested). See platform/uNamedMutex.h for what a name is
// on this host.

#include "foundation/uDpi.h"
#include "platform/uNamedMutex.h"

#include <QString>

namespace cvn {

/// The texts of the second-instance question (the language set-up may replace them).
extern QString TwoCopiesRunningText;   ///< "Another program instance is already running!"
extern QString TwoCopiesRunAnywayText; ///< "Run anyway?"

/// True when a mutex of that name exists (any process of this user on this machine holds it).
bool DoesMutexExistW(const QString& name);
/// Creates the mutex, or opens it when it exists; every process of the user may open it. The
/// caller keeps the handle for as long as the mutex shall exist. 0 on failure.
TMutexHandle CreateMutexSecurityW(const QString& name);
/// Creates the single-instance mutex and keeps it: false when the unit already holds one or a
/// mutex of that name exists. Testing and creating are one step, so of two instances that start
/// at the same moment exactly one gets the mutex.
bool CreateInstanceMutexW(const QString& name);
/// True when this instance shall end: when the mutex does not exist it is created and kept, and
/// the answer is false. Otherwise, with `ask`, the user is asked whether to run anyway (Yes/No,
/// question icon): true on No. Without `ask` the user is told (OK, warning icon) and the answer
/// is true.
bool TerminateThisInstanceW(TWindowHandle owner, const QString& caption, const QString& name, bool ask);
/// Releases and closes a mutex handle and sets it to 0; nothing for 0.
void ReleaseMutexHandle(TMutexHandle& handle);
/// Releases the single-instance mutex (at the end of the program).
void ReleaseInstanceMutex();

} // namespace cvn
