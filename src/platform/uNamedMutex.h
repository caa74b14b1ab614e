#pragma once
// Named mutexes across the processes of one user on one machine. The program uses them as
// markers ("an instance runs", "a scan runs", "the agent runs"), never to wait on: what matters is
// whether a mutex of a name exists, and it exists while any process holds a handle to it.
//
// Each name is a lock file in the machine's runtime folder (see uRuntimeFolder.h); a handle is an
// open descriptor of that file with a shared lock on it. A mutex exists while somebody holds such a
// lock, so a process that dies drops its mutexes with it, as on Windows. Creating and testing take
// a guard lock of the folder first, so "does it exist, and if not make it mine" is one step for
// every process. Descriptors are closed on exec: a launched program never inherits a mutex.
//
// Names are kept as given and compare case-sensitively, as Windows names do; "Local\X" is the same
// mutex as "X", "Global\X" is another one (one namespace per machine, no sessions).

#include <QString>

#include <cstdint>

namespace cvn {

/// A mutex handle; 0 is none.
using TMutexHandle = std::intptr_t;

/// Creates the mutex or, when it exists, opens it (CreateMutexW). `alreadyExisted` (may be null)
/// says which happened. 0 when the name is empty or the runtime folder cannot be used.
TMutexHandle CreateNamedMutexW(const QString& name, bool* alreadyExisted = nullptr);
/// True when a mutex of that name exists (some process holds a handle to it).
bool NamedMutexExistsW(const QString& name);
/// Gives up ownership (ReleaseMutex). The program never waits on its mutexes, so ownership is not
/// tracked: true for a handle that is open.
bool ReleaseNamedMutex(TMutexHandle handle);
/// Closes the handle; the mutex ends with its last handle. False for a handle that is not open.
bool CloseNamedMutex(TMutexHandle handle);

} // namespace cvn
