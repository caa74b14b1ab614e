#pragma once
// Restore points around a change (before a scan-and-fix, by the full-backup page), with the COM
// security set-up System Restore clients make. The restore points are the platform layer's own
// (copies of the machine's hive files, platform/uRestorePoints.h); COM and its security only
// record there what was asked. The routines trace their entry and exit.

#include "platform/uComSecurity.h"
#include "platform/uRestorePoints.h"

#include <QString>

#include <cstdint>

namespace cvn {

/// Result codes of CreateRestorePointSysChange besides System Restore's own status codes.
inline constexpr std::uint32_t rstpOK = 0;
inline constexpr std::uint32_t rstpWinVersion = 10; ///< Windows older than 5.1
inline constexpr std::uint32_t rstpNoLibrary = 20;  ///< the restore-point service or one of its calls is missing
inline constexpr std::uint32_t rstpNoSetW = 30;     ///< no SRSetRestorePointW
inline constexpr std::uint32_t rstpComFailed = 70;  ///< COM or COM security could not be set up

/// Creates a restore point of type MODIFY_SETTINGS: the begin call, then the end call with the
/// sequence number it gave. 0, or a code of the table above, or the status code the service
/// returned. A description of 256 or more characters is cut to the 255 that fit the field.
std::uint32_t CreateRestorePointSysChange(const QString& description);
/// The text of a result code: empty for 0, the table's texts, else the system's message for the
/// code, else "Unknow error code: " + the code (and the text of the thread's last error when that
/// differs).
void GetRSTPErrorMessage(QString& text, std::uint32_t code);

/// The restore-point service's calls, as the module binds them.
struct TSrClientFunctions
{
    bool (*SetRestorePointA)(const RESTOREPOINTINFOA*, STATEMGRSTATUS*) = nullptr;
    bool (*SetRestorePointW)(const RESTOREPOINTINFOW*, STATEMGRSTATUS*) = nullptr;
    DWORD (*RemoveRestorePoint)(DWORD) = nullptr;
};
/// For tests: the calls LoadLibSrClient binds instead of the layer's (null restores the layer's).
void SetSrClientFunctionsForTests(const TSrClientFunctions* functions);

/// Binds the three calls of the restore-point service (available while a machine is open); when
/// any is missing nothing stays bound. True when bound.
bool LoadLibSrClient();
void FreeLibSrClient();
/// Binds the security calls (Windows 5.1 and later). True when bound.
bool LoadLibAdvAPI();
void FreeLibAdvAPI();
/// Initialises COM for the thread (multithreaded) and then sets up COM security; S_OK, S_FALSE and
/// RPC_E_CHANGED_MODE of the initialisation go on. False when either step fails.
bool SetCOMSecurity();
/// The security set-up for System Restore clients: five well-known SIDs with execute rights in an
/// access list, then CoInitializeSecurity. S_OK and RPC_E_TOO_LATE give true.
bool InitializeCOMSecurity();

} // namespace cvn
