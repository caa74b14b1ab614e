#pragma once
// COM initialisation and COM security as System Restore clients set them up. The host has no COM:
// these calls only record what was asked and answer as Windows would (S_OK for the first call,
// S_FALSE for COM already initialised on the thread, RPC_E_TOO_LATE for security set twice). A
// test may script a result to see how the caller handles it.

#include "platform/uWinReg.h"

#include <QStringList>

#include <cstdint>
#include <optional>

namespace cvn {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT RPC_E_CHANGED_MODE = HRESULT(0x80010106u);
inline constexpr HRESULT RPC_E_TOO_LATE = HRESULT(0x80010119u);
inline constexpr HRESULT RPC_E_NO_GOOD_SECURITY_PACKAGES = HRESULT(0x8001011Au);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

/// CoInitializeEx for the calling thread: S_OK the first time, S_FALSE after that in the same
/// mode, RPC_E_CHANGED_MODE in another mode (the thread stays initialised in its first mode).
HRESULT CoInitializeEx(DWORD coInit);
/// CoInitializeSecurity of the process (the descriptor's parts as counted by the caller):
/// S_OK the first time, RPC_E_TOO_LATE after that.
HRESULT CoInitializeSecurity(int accessEntries, DWORD authnLevel, DWORD impLevel, DWORD capabilities);
/// CreateWellKnownSid: true for the well-known types the program asks for.
bool CreateWellKnownSid(int sidType);
/// SetEntriesInAclW with `count` entries: ERROR_SUCCESS.
DWORD SetEntriesInAclW(int count);

/// What was asked, oldest first ("CoInitializeEx 0", "CoInitializeSecurity 5 6 2 12288", ...).
QStringList ComSecurityLog();
/// Forgets the log, the initialised threads' state stays; the process's security becomes unset.
void ResetComSecurity();
/// Scripts the result of the next CoInitializeEx (nullopt: as Windows would).
void ScriptCoInitializeEx(std::optional<HRESULT> result);
/// Scripts the result of the next CoInitializeSecurity.
void ScriptCoInitializeSecurity(std::optional<HRESULT> result);

} // namespace cvn
