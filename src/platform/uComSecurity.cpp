/*
 * Stands in for the COM setup calls. Every function takes the one mutex and appends a line to the
 * shared log, so calls from several threads are logged in the order they took the lock.
 * CoInitializeEx and CoInitializeSecurity first use up a one-shot result a test has scripted.
 * Otherwise they answer from state: the initialisation mode is kept per thread, the security flag
 * per process.
 */
#include "platform/uComSecurity.h"

#include <mutex>

namespace cvn {

namespace {

std::mutex g_lock;
QStringList g_log;
bool g_securitySet = false;
std::optional<HRESULT> g_nextInit;
std::optional<HRESULT> g_nextSecurity;
// Mode of this thread's first unscripted CoInitializeEx; being thread_local, ResetComSecurity
// cannot clear it.
thread_local std::optional<DWORD> t_mode;

} // namespace

HRESULT CoInitializeEx(DWORD coInit)
{
    std::lock_guard guard(g_lock);
    g_log << QStringLiteral("CoInitializeEx %1").arg(coInit);
    // A scripted answer is returned before any mode is recorded, so a scripted call leaves a fresh
    // thread uninitialised and its next call still gets S_OK.
    if (g_nextInit) {
        const HRESULT r = *g_nextInit;
        g_nextInit.reset();
        return r;
    }
    if (!t_mode) {
        t_mode = coInit;
        return S_OK;
    }
    return *t_mode == coInit ? S_FALSE : RPC_E_CHANGED_MODE;
}

HRESULT CoInitializeSecurity(int accessEntries, DWORD authnLevel, DWORD impLevel, DWORD capabilities)
{
    std::lock_guard guard(g_lock);
    g_log << QStringLiteral("CoInitializeSecurity %1 %2 %3 %4")
                 .arg(accessEntries)
                 .arg(authnLevel)
                 .arg(impLevel)
                 .arg(capabilities);
    if (g_nextSecurity) {
        const HRESULT r = *g_nextSecurity;
        g_nextSecurity.reset();
        return r;
    }
    if (g_securitySet)
        return RPC_E_TOO_LATE;
    g_securitySet = true;
    return S_OK;
}

bool CreateWellKnownSid(int sidType)
{
    std::lock_guard guard(g_lock);
    g_log << QStringLiteral("CreateWellKnownSid %1").arg(sidType);
    return sidType >= 0;
}

DWORD SetEntriesInAclW(int count)
{
    std::lock_guard guard(g_lock);
    g_log << QStringLiteral("SetEntriesInAclW %1").arg(count);
    return ERROR_SUCCESS;
}

QStringList ComSecurityLog()
{
    std::lock_guard guard(g_lock);
    return g_log;
}

void ResetComSecurity()
{
    std::lock_guard guard(g_lock);
    g_log.clear();
    g_securitySet = false;
    g_nextInit.reset();
    g_nextSecurity.reset();
}

void ScriptCoInitializeEx(std::optional<HRESULT> result)
{
    std::lock_guard guard(g_lock);
    g_nextInit = result;
}

void ScriptCoInitializeSecurity(std::optional<HRESULT> result)
{
    std::lock_guard guard(g_lock);
    g_nextSecurity = result;
}

} // namespace cvn
