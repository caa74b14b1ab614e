#pragma once
// Which Windows release the program runs on, the processors of the machine, and the date
// encoding the file functions use. The facts are gathered once by InitOSInfo at start-up (after
// the machine is open, before any thread starts) and only read afterwards.

#include "platform/uEnvironment.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace cvn {

/// The Windows releases the program tells apart. Other code compares ordinals (below `wv2000`
/// means NT 4, the 9x family or an unknown release), so the values are fixed.
enum class TWinVersionId : std::uint8_t
{
    wvUnknown = 0,
    wvNT4 = 1,
    wv98 = 2,
    wvME = 3,
    wv2000 = 4,
    wvXP = 5,
    wvXPPro64 = 6,
    wv2003 = 7,
    wv2003R2 = 8,
    wvVista = 9,
    wv2008 = 10,
    wv2008R2 = 11,
    wv7 = 12,
    wv8 = 13,
    wv2012 = 14,
    wv81 = 15,
    wv2012R2 = 16,
    wv10Beta = 17,
    wv10 = 18,
};

// The facts, set by InitOSInfo.
extern DWORD WinPlatformId; ///< 1 the 9x family, 2 the NT family
extern DWORD WinMajorVersion;
extern DWORD WinMinorVersion;
extern DWORD WinBuildNumber;        ///< on the 9x family only the low 16 bits
extern std::uint8_t WinProductType; ///< 1 workstation, 2 domain controller, 3 server; 0 unknown
extern bool IsWinNT;
extern bool RunsUnderWow64; ///< always false: the program is a 64-bit process
extern TWinVersionId WinVersionId;
extern DWORD ProcessorCount;
extern WORD ProcessorArchitecture; ///< 0 x86, 6 IA-64, 9 x64

/// Gathers the facts from the current machine: version and product type from its registry,
/// processor count from the host, architecture of the machine; then classifies the release.
/// A machine that records no version gives zeros and `wvUnknown`.
void InitOSInfo();

/// The classification of a release (first match of the release table). `serverR2` is the
/// system's "Server 2003 R2" flag; it matters only for 5.2 servers. A 6.2 workstation is
/// Windows 8 whatever its build: the version comes uncapped from the machine, and every released
/// Windows 8 is build 9200.
TWinVersionId ClassifyWinVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build, std::uint8_t productType,
                                 WORD processorArchitecture, bool serverR2);

/// True when the running version is at least major.minor.build (majors first, then minors, then
/// the build).
bool IsWinVersionAtLeast(DWORD major, DWORD minor, DWORD build);

/// The service-pack text of the system in 8-bit text, at most 127 characters; empty when none.
QByteArray GetServicePackTextA();
/// 0 normal start, 1 safe mode, 2 safe mode with network. A machine always starts normally.
int GetCleanBootMode();

/// "Unknown", or "Windows " + the release's name ("Windows 8.1", "Windows 2008 R2", ...).
QString WinVersionIdToName(TWinVersionId id);
/// The display name of `WinVersionId`.
QString GetWinVersionNameW();

// --- Dates ----------------------------------------------------------------------------------
// A date-time is a double: days since 30 December 1899 in the integer part, the fraction of the
// day after the point.

/// The calendar fields of a point in time (as the system's time structure has them).
struct TSystemTime
{
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;
    std::uint16_t wDayOfWeek = 0;
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};

/// Divisible by 4 and not by 100, or divisible by 400.
bool OSIsLeapYear(int year);
/// False unless 1 <= year <= 9999, 1 <= month <= 12 and 1 <= day <= the month's length.
bool OSTryEncodeDate(int year, int month, int day, double& date);
/// False unless hour <= 23, minute <= 59, second <= 59, msec <= 999.
bool OSTryEncodeTime(int hour, int minute, int second, int msec, double& time);
/// The time; 0 when invalid.
double OSEncodeTime(int hour, int minute, int second, int msec);
/// The date as a day number; 0 when invalid.
std::int32_t OSEncodeDateDays(int year, int month, int day);
/// Whole days of `date` plus (or, for a negative date, minus) the absolute fraction of `time`.
double OSComposeDateTime(double date, double time);
/// The date-time of a system time; true when it is above 0.
bool OSSystemTimeToDateTime(const TSystemTime& systemTime, double& dateTime);

} // namespace cvn
