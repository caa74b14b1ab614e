#pragma once
// The scan mutexes: "Registry_fix_is_running" and "Global\Registry_fix_is_running" exist while a
// registry or folder pass runs in any process of the user on this machine, and no pass may start
// while either exists. Taking the pair is a create-and-test per name (see platform/uNamedMutex.h),
// the global one first, so of two passes that start at the same moment exactly one gets it. The
// mutexes live in the user's private runtime folder: another user can neither hold nor fake them.

#include "platform/uNamedMutex.h"

#include <QString>

#include <cstdint>

namespace cvn {

/// The scan mutex of this logon.
inline constexpr char16_t kScanMutexName[] = u"Registry_fix_is_running";
/// The scan mutex of every logon.
inline constexpr char16_t kScanMutexGlobalName[] = u"Global\\Registry_fix_is_running";

/// What `AcquireScanMutexes` found.
enum class TScanMutexResult : std::uint8_t
{
    smAcquired = 0,    ///< both are now held by the caller's handles
    smBusy = 1,        ///< one of them exists (another pass runs here or in another process): refuse
    smUnavailable = 2, ///< the runtime folder cannot be used: nothing is held, nothing could be tested
};

/// Creates both scan mutexes, each only when it does not exist yet; `hScanMutex` and
/// `hScanMutexGlobal` then hold them. On `smBusy` and `smUnavailable` both handles are 0 and nothing
/// is held. Handles that are not 0 on entry are released first (a pass that never ended).
/// `smUnavailable` means no process can hold a scan mutex either: the caller may go on without one,
/// as on a system without named mutexes.
[[nodiscard]] TScanMutexResult AcquireScanMutexes(TMutexHandle& hScanMutex, TMutexHandle& hScanMutexGlobal);

/// Releases and closes both handles and sets them to 0; a 0 handle is passed over.
void ReleaseScanMutexes(TMutexHandle& hScanMutex, TMutexHandle& hScanMutexGlobal);

/// Holds the scan mutexes for the life of the object.
class TScanMutexLock
{
public:
    TScanMutexLock() : m_result(AcquireScanMutexes(m_local, m_global)) {}
    ~TScanMutexLock() { ReleaseScanMutexes(m_local, m_global); }
    TScanMutexLock(const TScanMutexLock&) = delete;
    TScanMutexLock& operator=(const TScanMutexLock&) = delete;

    TScanMutexResult Result() const noexcept { return m_result; }

private:
    TMutexHandle m_local = 0;
    TMutexHandle m_global = 0;
    TScanMutexResult m_result;
};

} // namespace cvn
