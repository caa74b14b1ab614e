#pragma once
// The machine's environment: its environment variables, built from the machine's registry the way
// Windows builds a user's environment at logon (never from the host's environment), and the other
// facts a program asks the system about (Windows version, product type, processors, memory,
// computer and user name, the serial number of drive C).

#include "platform/uWinReg.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace cvn {

using WORD = std::uint16_t;

// --- Small registry readers of the current machine ----------------------------------------------

/// A string value (REG_SZ, REG_EXPAND_SZ, or the first string of REG_MULTI_SZ) of the current
/// machine, cut at its first NUL and not expanded. False when the key or value is missing or of
/// another type; `type` (may be null) receives the value's type.
[[nodiscard]] bool RegReadMachineString(HKEY root, const QString& path, const QString& name, QString& value,
                                        DWORD* type = nullptr);
/// A REG_DWORD value of the current machine. False when missing or of another type or size.
[[nodiscard]] bool RegReadMachineDword(HKEY root, const QString& path, const QString& name, DWORD& value);

/// One value of a key as text: REG_SZ and REG_EXPAND_SZ values only.
struct TRegTextValue
{
    QString name;
    DWORD type = REG_SZ;
    QString text;
};
/// The string values of a key in their stored order; empty when the key is missing.
QList<TRegTextValue> RegReadMachineTextValues(HKEY root, const QString& path);
/// The subkey names of a key; empty when it is missing.
QStringList RegReadMachineSubKeys(HKEY root, const QString& path);

// --- Environment variables ----------------------------------------------------------------------

/// An environment block: variables in the order they were first defined, names compared without
/// case and kept in the case they were first given.
class TEnvironmentBlock
{
public:
    /// The value; empty when the variable is not set.
    QString Value(const QString& name) const;
    bool Has(const QString& name) const;
    /// Sets a variable (keeping its place and first spelling when it exists). An empty value
    /// removes it, as an empty registry value leaves a variable unset. Names that are empty or
    /// hold "=" are not set.
    void Set(const QString& name, const QString& value);
    void Remove(const QString& name);
    /// Names in block order.
    QStringList Names() const;
    qsizetype Count() const { return m_names.size(); }

    /// Replaces each %NAME% whose variable is set by its value; references to unset variables,
    /// "%%" and a lone "%" stay as written. Values are not expanded again.
    QString Expand(const QString& text) const;

private:
    qsizetype IndexOf(const QString& name) const;
    QStringList m_names;
    QStringList m_values;
};

/// Builds the environment of the current machine:
/// 1. the standard variables (SystemRoot, windir, SystemDrive, ProgramFiles, ProgramFiles(x86),
///    ProgramW6432, CommonProgramFiles, ProgramData, ALLUSERSPROFILE, PUBLIC, COMPUTERNAME,
///    USERDOMAIN, USERNAME, USERPROFILE, HOMEDRIVE, HOMEPATH, APPDATA, LOCALAPPDATA, OS,
///    NUMBER_OF_PROCESSORS, PROCESSOR_ARCHITECTURE, ComSpec, PATH, PATHEXT, TEMP, TMP) from the
///    machine's registry where it records them, else from the Windows defaults;
/// 2. the values of HKLM\System\CurrentControlSet\Control\Session Manager\Environment, then
///    those of HKCU\Environment, each in stored order, REG_EXPAND_SZ values expanded with what is
///    defined at that point; the user's PATH is appended to the system's PATH, as Windows does.
/// Without an open machine only the defaults of step 1 are there.
TEnvironmentBlock BuildMachineEnvironment();

/// The current machine's environment, built on first use and kept while the same machine stays
/// open (a process keeps the environment it started with). Safe from any thread.
std::shared_ptr<const TEnvironmentBlock> MachineEnvironment();
/// Forgets the kept environment so the next use builds it again (after the registry changed).
void ResetMachineEnvironment();

/// GetEnvironmentVariableW of the machine: the value, empty when not set.
QString GetEnvironmentVariableW(const QString& name);
/// ExpandEnvironmentStringsW of the machine (see TEnvironmentBlock::Expand).
QString ExpandEnvironmentStringsW(const QString& text);

/// The machine's folder for temporary files, as GetTempPathW finds it: the first of TMP, TEMP,
/// USERPROFILE and the Windows folder that is set, with a trailing backslash.
QString MachineTempPath();

// --- Machine facts ------------------------------------------------------------------------------

/// Product types of the version query.
inline constexpr std::uint8_t VER_NT_WORKSTATION = 1;
inline constexpr std::uint8_t VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr std::uint8_t VER_NT_SERVER = 3;

/// Processor architectures of the system information.
inline constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;

/// The Windows version of the machine, as the native version query reports it (never capped).
struct TOsVersionInfo
{
    DWORD platformId = 2; ///< 2: the NT family (a machine's registry is always NT-shaped)
    DWORD majorVersion = 0;
    DWORD minorVersion = 0;
    DWORD buildNumber = 0;
    std::uint8_t productType = VER_NT_WORKSTATION;
    QString csdVersion;  ///< service-pack text; empty when none
    QString productName; ///< "ProductName" of the registry, for display
};

/// Reads the version from HKLM\Software\Microsoft\Windows NT\CurrentVersion
/// ("CurrentMajorVersionNumber"/"CurrentMinorVersionNumber" when present, else "CurrentVersion"
/// as major.minor; "CurrentBuildNumber" or "CurrentBuild"; "CSDVersion"; "ProductName") and the
/// product type from HKLM\System\CurrentControlSet\Control\ProductOptions "ProductType"
/// ("WinNT" workstation, "LanmanNT" domain controller, "ServerNT" server). False, with zeros,
/// when the machine records no version at all.
[[nodiscard]] bool QueryMachineVersion(TOsVersionInfo& info);

/// The processor architecture of the machine: its PROCESSOR_ARCHITECTURE in the Session Manager
/// environment, else the "#arch=" of system.reg (win64: x64, win32: x86), else the host's.
WORD MachineProcessorArchitecture();
/// Logical processors of the host.
DWORD HostProcessorCount();

/// Physical memory of the host in bytes.
struct TMemoryStatus
{
    std::uint64_t totalPhys = 0;
    std::uint64_t availPhys = 0;
    DWORD memoryLoad = 0; ///< percent in use
};
TMemoryStatus QueryHostMemoryStatus();

/// The computer name: the machine's ComputerName key, else the host name in upper case (as Wine
/// does).
QString MachineComputerName();
/// The user name of the machine's user (Volatile Environment, else the profile folder's name).
QString MachineUserName();

/// The volume serial number of drive C: the hexadecimal number in drive_c/.windows-serial (as Wine
/// keeps it) when present, else a stable hash of the machine folder; 0 without an open machine.
DWORD MachineVolumeSerialC();

} // namespace cvn
