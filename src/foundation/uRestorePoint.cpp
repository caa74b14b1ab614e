/*
 * Creates a System Restore point around a settings change, sets up the COM security such a client
 * needs, and turns the result codes into text. CreateRestorePointSysChange checks the Windows
 * version and binds the restore-point calls into g_module, either the platform's or the ones a
 * test installed. It then initialises COM and its security through SetCOMSecurity and
 * InitializeCOMSecurity, and makes the begin and end calls. Every exit after a successful bind
 * unbinds the calls again. GetRSTPErrorMessage maps this module's own codes to fixed texts and
 * other status codes to system messages, adding the restore-point service's failure text where
 * there is one.
 */
#include "foundation/uRestorePoint.h"

#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uSafeFolder.h"
#include "platform/uWinFiles.h"

#include <cerrno>

namespace cvn {

namespace {

struct TModule
{
    // True once LoadLibSrClient has bound all three calls in sr; FreeLibSrClient clears it
    // together with sr.
    bool srLoaded = false;
    TSrClientFunctions sr;
    // Set only by the version check in LoadLibAdvAPI; no function pointer is bound with it.
    bool advLoaded = false;
};

// Shared by the Load and Free functions below. LoadLibSrClient returns early while srLoaded is
// set, so functions installed for tests take effect only after FreeLibSrClient.
TModule g_module;
const TSrClientFunctions* g_testFunctions = nullptr;

// Gives eight upper-case hex digits after a lower-case "0x": 0xabc gives "0x00000ABC", because
// toUpper also raises the prefix and the replace lowers it again.
QString HexResult(HRESULT result)
{
    return QStringLiteral("0x%1")
        .arg(quint32(result), 8, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

// Logs the call's name, the numeric code and the system's message for that code.
void TraceStatus(const char* call, DWORD code)
{
    TraceMsgW(QStringLiteral("%1 returned error code: %2; %3")
                  .arg(QLatin1String(call))
                  .arg(code)
                  .arg(SysErrorMessageW(code).trimmed()));
}

// Well-known SID types of the five accounts System Restore's callers admit.
constexpr int WinBuiltinAdministratorsSid = 26;
constexpr int WinLocalServiceSid = 23;
constexpr int WinNetworkServiceSid = 24;
constexpr int WinSelfSid = 16;
constexpr int WinLocalSystemSid = 22;
// These four are passed unchanged to CoInitializeSecurity in InitializeCOMSecurity, with the two
// EOAC flags combined by OR.
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;
constexpr DWORD RPC_C_IMP_LEVEL_IDENTIFY = 2;
constexpr DWORD EOAC_DISABLE_AAA = 0x1000;
constexpr DWORD EOAC_NO_CUSTOM_MARSHAL = 0x2000;

} // namespace

void SetSrClientFunctionsForTests(const TSrClientFunctions* functions)
{
    g_testFunctions = functions;
}

// Test functions take precedence over the platform's. With neither (no test set and no current
// machine) all three pointers stay null, the check below fails and g_module is left untouched.
bool LoadLibSrClient()
{
    if (g_module.srLoaded)
        return true;
    TSrClientFunctions f;
    if (g_testFunctions) {
        f = *g_testFunctions;
    } else if (TMachine::HasCurrent()) {
        f.SetRestorePointA = &SRSetRestorePointA;
        f.SetRestorePointW = &SRSetRestorePointW;
        f.RemoveRestorePoint = &SRRemoveRestorePoint;
    }
    // All three calls must be present; a partial set binds nothing.
    if (!f.SetRestorePointA || !f.SetRestorePointW || !f.RemoveRestorePoint)
        return false;
    g_module.sr = f;
    g_module.srLoaded = true;
    return true;
}

void FreeLibSrClient()
{
    g_module.sr = TSrClientFunctions{};
    g_module.srLoaded = false;
}

bool LoadLibAdvAPI()
{
    if (g_module.advLoaded)
        return true;
    // Versions older than 5.1 leave advLoaded false, and InitializeCOMSecurity then fails at once.
    if (!IsWinVersionAtLeast(5, 1, 0))
        return false;
    g_module.advLoaded = true;
    return true;
}

void FreeLibAdvAPI()
{
    g_module.advLoaded = false;
}

bool InitializeCOMSecurity()
{
    TTraceScope scope("InitializeCOMSecurity");
    // Every failure path below calls FreeLibAdvAPI before returning, and so does the normal end,
    // so the flag never stays set after this function.
    if (!LoadLibAdvAPI())
        return false;
    const int sids[] = {WinBuiltinAdministratorsSid, WinLocalServiceSid, WinNetworkServiceSid, WinSelfSid,
                        WinLocalSystemSid};
    // The bound 5 matches the array and the count passed to SetEntriesInAclW and
    // CoInitializeSecurity; the trace numbers the failing SID from 1.
    for (int i = 0; i < 5; ++i)
        if (!CreateWellKnownSid(sids[i])) {
            TraceMsgW(QStringLiteral("CreateWellKnownSid %1 error: %2").arg(i + 1).arg(GetLastError()));
            FreeLibAdvAPI();
            return false;
        }
    TraceMsg("before SetEntriesInAcl");
    const DWORD aclResult = SetEntriesInAclW(5);
    TraceMsgW(QStringLiteral("SetEntriesInAcl returned: %1").arg(aclResult));
    if (aclResult != ERROR_SUCCESS) {
        FreeLibAdvAPI();
        return false;
    }
    TraceMsg("before CoInitializeSecurity");
    const HRESULT result = CoInitializeSecurity(5, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IDENTIFY,
                                                EOAC_DISABLE_AAA | EOAC_NO_CUSTOM_MARSHAL);
    TraceMsgW(QStringLiteral("CoInitializeSecurity returned: %1").arg(HexResult(result)));
    // The switch only chooses the text for the trace; the return value depends on the result
    // alone.
    if (result != S_OK) {
        QString why;
        switch (result) {
        case E_INVALIDARG:
            why = QStringLiteral("Invalid arguments");
            break;
        case RPC_E_TOO_LATE:
            why = QStringLiteral("CoInitializeSecurity has already been called");
            break;
        case RPC_E_NO_GOOD_SECURITY_PACKAGES:
            why = QStringLiteral("The asAuthSvc parameter was not NULL,"
                                 "and none of the authentication services in the list could be registered");
            break;
        case E_OUTOFMEMORY:
            why = QStringLiteral("Out of memory");
            break;
        default:
            why = SysErrorMessageW(DWORD(result)).trimmed();
            break;
        }
        TraceMsgW(QStringLiteral("CoInitializeSecurity: ") + why);
    }
    FreeLibAdvAPI();
    // RPC_E_TOO_LATE means the process's COM security was already set, which is accepted as
    // success.
    return result == S_OK || result == RPC_E_TOO_LATE;
}

bool SetCOMSecurity()
{
    TTraceScope scope("SetCOMSecurity");
    const HRESULT result = CoInitializeEx(COINIT_MULTITHREADED);
    TraceMsgW(QStringLiteral("ActiveX.CoInitializeEx returned: %1").arg(HexResult(result)));
    // S_FALSE means COM was already initialised on this thread, and RPC_E_CHANGED_MODE that it was
    // initialised in another mode; the security set-up is attempted in all three cases.
    if (result == S_OK || result == S_FALSE || result == RPC_E_CHANGED_MODE) {
        if (InitializeCOMSecurity())
            return true;
        TraceMsg("InitializeCOMSecurity failed");
        return false;
    }
    TraceMsgW(QStringLiteral("CoInitializeEx failed: ") + SysErrorMessageW(DWORD(result)).trimmed());
    return false;
}

std::uint32_t CreateRestorePointSysChange(const QString& description)
{
    std::string_view name;
    TraceEnterStrW(name, "CreateRestorePointSysChange", description);
    // TraceEnterStrW may fill name, and the function's own name is used when it stays empty. The
    // code is returned unchanged, so every exit can be written as return leave(...).
    const auto leave = [&name](std::uint32_t code) {
        TraceExitInt(name.empty() ? "CreateRestorePointSysChange" : name, std::int32_t(code));
        return code;
    };
    if (!IsWinVersionAtLeast(5, 1, 0))
        return leave(rstpWinVersion);
    if (!LoadLibSrClient())
        return leave(rstpNoLibrary);
    // From here on every exit goes through done, which releases what LoadLibSrClient bound, so the
    // next call binds the functions afresh.
    const auto done = [&](std::uint32_t code) {
        FreeLibSrClient();
        return leave(code);
    };
    if (!g_module.sr.SetRestorePointW)
        return done(rstpNoSetW);
    if (!SetCOMSecurity())
        return done(rstpComFailed);

    RESTOREPOINTINFOW request;
    request.dwEventType = BEGIN_SYSTEM_CHANGE;
    request.dwRestorePtType = MODIFY_SETTINGS;
    request.llSequenceNumber = 0;
    // The field holds 255 characters and its NUL; a longer description is cut there.
    const QString cut = description.left(MAX_DESC_W - 1);
    for (qsizetype i = 0; i < cut.size(); ++i)
        request.szDescription[i] = cut[i].unicode();
    TraceMsgW(QStringLiteral("before procSRSetRestorePointW = ") + description);
    STATEMGRSTATUS status;
    // The end call needs the sequence number the begin call returned in status. If either call
    // fails, the service's status code becomes the result.
    if (!g_module.sr.SetRestorePointW(&request, &status)) {
        TraceStatus("SRSetRestorePointW", status.nStatus);
        return done(status.nStatus);
    }
    request.dwEventType = END_SYSTEM_CHANGE;
    request.llSequenceNumber = status.llSequenceNumber;
    TraceMsg("before procSRSetRestorePointW 2");
    if (!g_module.sr.SetRestorePointW(&request, &status)) {
        TraceStatus("SRSetRestorePointW", status.nStatus);
        return done(status.nStatus);
    }
    return done(rstpOK);
}

void GetRSTPErrorMessage(QString& text, std::uint32_t code)
{
    switch (code) {
    case rstpOK:
        text.clear();
        return;
    case rstpWinVersion:
        // A machine whose system.reg cannot be read tells no version at all: that is what happened.
        if (TMachine::HasCurrent() && !TMachine::Current().Registry().MachineHiveLoaded()) {
            const QString why = TMachine::Current().Registry().LoadError().trimmed();
            text = QStringLiteral("The Windows version of the machine cannot be read: %1")
                       .arg(why.isEmpty() ? QStringLiteral("it has no system.reg") : why);
            return;
        }
        text = QStringLiteral("Windows version is not supported");
        return;
    case rstpNoLibrary:
        text = QStringLiteral("Could not load API library: SrClient.dll");
        return;
    case rstpNoSetW:
        text = QStringLiteral("no SRSetRestorePointW function found");
        return;
    case rstpComFailed:
        text = QStringLiteral("Error in COM initialization");
        return;
    default:
        break;
    }
    // Codes outside the table are treated as system or service status codes.
    text = SysErrorMessageW(code);
    // The status code tells only the kind of failure; the restore-point service says what happened.
    const bool serviceCode = code == ERROR_WRITE_FAULT_RP || code == ERROR_INVALID_DATA_RP ||
                             code == ERROR_SERVICE_DISABLED || code == ERROR_INVALID_PARAMETER;
    // The failure text is appended only for these four service codes, and only when both it and
    // the system message are non-empty; the result then ends in CR LF.
    if (const QString failure = RestorePointFailure(); serviceCode && !failure.isEmpty() && !text.isEmpty()) {
        // A copy that found no room on the disk is no fault of the device.
        if (code == ERROR_WRITE_FAULT_RP &&
            (failure.contains(ErrnoText(ENOSPC)) || failure.contains(ErrnoText(EDQUOT))))
            text = SysErrorMessageW(ERROR_DISK_FULL);
        text = text.trimmed() + QLatin1Char(' ') + failure + QStringLiteral("\r\n");
        return;
    }
    // An empty system message falls through to the unknown-code text.
    if (!text.isEmpty())
        return;
    text = QStringLiteral("Unknow error code: %1").arg(code);
    // GetLastError is read after SysErrorMessageW has run, and its text is added only when it
    // differs from the code being described.
    const DWORD last = GetLastError();
    if (last != code)
        text += QStringLiteral("; FormatMessage: ") + SysErrorMessageW(last);
}

} // namespace cvn
