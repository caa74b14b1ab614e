/*
 * Emulates a Windows process token. A fixed table marks which privilege names a standard user
 * holds; an administrator holds every one. The names enabled so far are kept in one list guarded
 * by a mutex. Lookups compare without case against the table, and the list stores each name in its
 * table spelling.
 */
#include "platform/uPrivileges.h"

#include <array>
#include <mutex>

namespace cvn {

namespace {

struct TPrivilege
{
    // This table spelling is the canonical form stored in g_enabled.
    const char* name;
    bool standardUser; ///< held by a user who is no administrator
};

// The privileges of Windows; a standard user holds five of them, an administrator all.
constexpr std::array<TPrivilege, 35> kPrivileges = {{
    {"SeAssignPrimaryTokenPrivilege", false},
    {"SeAuditPrivilege", false},
    {"SeBackupPrivilege", false},
    {"SeChangeNotifyPrivilege", true},
    {"SeCreateGlobalPrivilege", false},
    {"SeCreatePagefilePrivilege", false},
    {"SeCreatePermanentPrivilege", false},
    {"SeCreateSymbolicLinkPrivilege", false},
    {"SeCreateTokenPrivilege", false},
    {"SeDebugPrivilege", false},
    {"SeDelegateSessionUserImpersonatePrivilege", false},
    {"SeEnableDelegationPrivilege", false},
    {"SeImpersonatePrivilege", false},
    {"SeIncreaseBasePriorityPrivilege", false},
    {"SeIncreaseQuotaPrivilege", false},
    {"SeIncreaseWorkingSetPrivilege", true},
    {"SeLoadDriverPrivilege", false},
    {"SeLockMemoryPrivilege", false},
    {"SeMachineAccountPrivilege", false},
    {"SeManageVolumePrivilege", false},
    {"SeProfileSingleProcessPrivilege", false},
    {"SeRelabelPrivilege", false},
    {"SeRemoteShutdownPrivilege", false},
    {"SeRestorePrivilege", false},
    {"SeSecurityPrivilege", false},
    {"SeShutdownPrivilege", true},
    {"SeSyncAgentPrivilege", false},
    {"SeSystemEnvironmentPrivilege", false},
    {"SeSystemProfilePrivilege", false},
    {"SeSystemtimePrivilege", false},
    {"SeTakeOwnershipPrivilege", false},
    {"SeTcbPrivilege", false},
    {"SeTimeZonePrivilege", true},
    {"SeTrustedCredManAccessPrivilege", false},
    {"SeUndockPrivilege", true},
}};

std::mutex g_lock;
// Holds canonical names only, each at most once, and is read or changed only under g_lock.
QStringList g_enabled;

// Linear case-insensitive search of the table; null when the name is not in it.
const TPrivilege* Find(const QString& name)
{
    for (const TPrivilege& p : kPrivileges)
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

} // namespace

bool TokenHoldsPrivilege(const QString& name)
{
    const TPrivilege* p = Find(name);
    // An unknown name is never held. A known one is held when standard users have it or the user
    // is an administrator.
    return p && (p->standardUser || IsUserAdministrator());
}

bool AdjustTokenPrivilege(const QString& name, bool enable, LONG& error)
{
    const TPrivilege* p = Find(name);
    if (!p) {
        error = ERROR_NO_SUCH_PRIVILEGE;
        return false;
    }
    if (!TokenHoldsPrivilege(name)) {
        error = ERROR_NOT_ALL_ASSIGNED;
        return false;
    }
    // The name is stored in the table spelling, so enabling "seshutdownprivilege" and then asking
    // for "SeShutdownPrivilege" agree. Enabling twice keeps one copy, and disabling a name that is
    // not enabled still succeeds.
    const QString canonical = QLatin1String(p->name);
    std::lock_guard guard(g_lock);
    if (enable && !g_enabled.contains(canonical))
        g_enabled << canonical;
    if (!enable)
        g_enabled.removeAll(canonical);
    error = ERROR_SUCCESS;
    return true;
}

bool IsPrivilegeEnabled(const QString& name)
{
    const TPrivilege* p = Find(name);
    if (!p)
        return false;
    std::lock_guard guard(g_lock);
    return g_enabled.contains(QLatin1String(p->name));
}

void ResetTokenPrivileges()
{
    std::lock_guard guard(g_lock);
    g_enabled.clear();
}

} // namespace cvn
