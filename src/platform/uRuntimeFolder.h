#pragma once
// The host folder where the layer keeps what lives only while processes run (lock files of the
// named mutexes, the sockets of the agent messages): one folder per user, readable by that user
// only, with one subfolder per machine, so that two machines never see each other's mutexes.

#include <QString>

namespace cvn {

/// The user's runtime folder: $XDG_RUNTIME_DIR/corvenna when that is set, else
/// <temp>/corvenna-<uid>. It is created with mode 0700 when missing and refused (empty result)
/// when it exists but belongs to another user, is a symbolic link or is open to others: a folder
/// another user can write into would let that user fake or steal our mutexes and sockets.
QString UserRuntimeFolder();

/// The subfolder of the current machine ("m" + 16 hex digits of a digest of the machine folder's
/// device and inode, so that every spelling of one folder gives the same subfolder;
/// "nomachine" while none is open), created with mode 0700. Empty when the user's folder is refused.
QString MachineRuntimeFolder();
/// The same for the machine in `machineFolder` (a clean absolute path, as TMachine::Folder gives
/// it), whether or not it is the current one; "nomachine" for an empty path.
QString MachineRuntimeFolder(const QString& machineFolder);

/// `flock(fd, operation)` on a lock file of these folders, tried again when a signal interrupts it.
/// True when it succeeded; otherwise errno says why (EWOULDBLOCK for a lock held elsewhere).
bool LockFileRetrying(int fd, int operation);

} // namespace cvn
