/*
 * Gathers the running system's version, product type and processor facts once into globals,
 * classifies them into a release id from platform, major and minor numbers, and then answers
 * version and name questions from those globals alone. The version queries read only what
 * InitOSInfo stored, so they give zeros and "Unknown" until it has run. The date functions encode
 * calendar fields as a double counting days from 30 December 1899, with the time of day as the
 * fraction. OSSystemTimeToDateTime chains OSEncodeDateDays, OSEncodeTime and OSComposeDateTime.
 */
#include "foundation/uOSInfo.h"

#include <cmath>

namespace cvn {

DWORD WinPlatformId = 0;
DWORD WinMajorVersion = 0;
DWORD WinMinorVersion = 0;
DWORD WinBuildNumber = 0;
std::uint8_t WinProductType = 0;
bool IsWinNT = false;
bool RunsUnderWow64 = false;
TWinVersionId WinVersionId = TWinVersionId::wvUnknown;
DWORD ProcessorCount = 0;
WORD ProcessorArchitecture = 0;

namespace {

QString g_servicePack;

} // namespace

TWinVersionId ClassifyWinVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build, std::uint8_t productType,
                                 WORD processorArchitecture, bool serverR2)
{
    using enum TWinVersionId;
    (void)build;
    // Any product type other than workstation, including 0 for unknown, takes the server branches
    // below, so 6.1 with type 3 gives wv2008R2; the build is never consulted.
    const bool workstation = productType == VER_NT_WORKSTATION;
    // Platform 1 is the 9x family, where only 4.10 and 4.90 are known, so 4.0 gives wvUnknown.
    if (platformId == 1) {
        if (major == 4 && minor == 10)
            return wv98;
        if (major == 4 && minor == 90)
            return wvME;
        return wvUnknown;
    }
    if (platformId != 2)
        return wvUnknown;
    if (major == 4)
        return wvNT4;
    if (major == 5) {
        switch (minor) {
        case 0:
            return wv2000;
        case 1:
            return wvXP;
        case 2:
            // A 5.2 workstation is XP Professional x64 only on AMD64; every other 5.2 is a 2003
            // server, R2 when the flag says so.
            if (workstation && processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
                return wvXPPro64;
            return serverR2 ? wv2003R2 : wv2003;
        default:
            return wvUnknown;
        }
    }
    if (major == 6) {
        switch (minor) {
        case 0:
            return workstation ? wvVista : wv2008;
        case 1:
            return workstation ? wv7 : wv2008R2;
        case 2:
            // The build once told 8.1 from 8 because the capped version query reported 6.2.9200
            // on 8.1; the machine's version is never capped, and Windows 8 itself is 6.2.9200.
            return workstation ? wv8 : wv2012;
        case 3:
            return workstation ? wv81 : wv2012R2;
        case 4:
            return workstation ? wv10Beta : wvUnknown;
        default:
            return wvUnknown;
        }
    }
    if (major == 10 && minor == 0)
        return workstation ? wv10 : wvUnknown;
    return wvUnknown;
}

void InitOSInfo()
{
    TOsVersionInfo info;
    const bool known = QueryMachineVersion(info);
    // When the query fails the platform stays 0, so IsWinNT is false and the classification gives
    // wvUnknown; major, minor and build are taken from info as it came back.
    WinPlatformId = known ? info.platformId : 0;
    WinMajorVersion = info.majorVersion;
    WinMinorVersion = info.minorVersion;
    // On the 9x family only the low 16 bits of the build count, so 0x040A08AE becomes 0x08AE.
    WinBuildNumber = WinPlatformId == 1 ? (info.buildNumber & 0xFFFF) : info.buildNumber;
    WinProductType = known ? info.productType : 0;
    IsWinNT = WinPlatformId == 2;
    RunsUnderWow64 = false;
    g_servicePack = info.csdVersion;
    ProcessorCount = HostProcessorCount();
    ProcessorArchitecture = MachineProcessorArchitecture();
    // The R2 flag comes from the product name containing " R2", leading space included.
    const bool serverR2 = info.productName.contains(QLatin1String(" R2"));
    WinVersionId = ClassifyWinVersion(WinPlatformId, WinMajorVersion, WinMinorVersion, WinBuildNumber, WinProductType,
                                      ProcessorArchitecture, serverR2);
}

bool IsWinVersionAtLeast(DWORD major, DWORD minor, DWORD build)
{
    // Compares field by field: with 6.1.7601 running, asking 6.0 with any build gives true from
    // the minor alone, and asking 10.0.0 gives false from the major.
    if (major != WinMajorVersion)
        return major < WinMajorVersion;
    if (minor != WinMinorVersion)
        return minor < WinMinorVersion;
    return WinBuildNumber >= build;
}

QByteArray GetServicePackTextA()
{
    // Characters outside Latin-1 become '?' through toLatin1, and the text is cut after 127 bytes.
    return g_servicePack.toLatin1().left(127);
}

int GetCleanBootMode()
{
    return 0;
}

QString WinVersionIdToName(TWinVersionId id)
{
    // The entries follow the enum ordinals 0 to 18, so a new TWinVersionId needs its name at the
    // same position here; entry 0 is never shown.
    static const char* const names[] = {"",     "NT4",     "98",      "ME",      "2000",    "XP", "XP Pro 64x",
                                        "2003", "2003 R2", "Vista",   "2008",    "2008 R2", "7",  "8",
                                        "2012", "8.1",     "2012 R2", "10 beta", "10"};
    const auto index = std::size_t(id);
    if (index == 0 || index >= std::size(names))
        return QStringLiteral("Unknown");
    return QStringLiteral("Windows ") + QString::fromLatin1(names[index]);
}

QString GetWinVersionNameW()
{
    return WinVersionIdToName(WinVersionId);
}

// --- Dates ----------------------------------------------------------------------------------

namespace {

// Row 0 holds common years and row 1 leap years, chosen through OSIsLeapYear.
constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
/// Days from 1 January of year 1 to 30 December 1899.
constexpr std::int32_t kDateDelta = 693594;

} // namespace

bool OSIsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool OSTryEncodeDate(int year, int month, int day, double& date)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12)
        return false;
    const int* days = kMonthDays[OSIsLeapYear(year) ? 1 : 0];
    if (day < 1 || day > days[month - 1])
        return false;
    // Day of the year plus all days before the year: 30 December 1899 gives 30 + 334 = 364, plus
    // 1898*365 + 474 - 18 + 4 = 693230, total 693594, so the result is 0; 1 January 1900 gives 2.
    std::int32_t total = day;
    for (int m = 0; m < month - 1; ++m)
        total += days[m];
    const std::int32_t y = year - 1;
    total += y * 365 + y / 4 - y / 100 + y / 400;
    date = double(total - kDateDelta);
    return true;
}

bool OSTryEncodeTime(int hour, int minute, int second, int msec, double& time)
{
    if (hour < 0 || minute < 0 || second < 0 || msec < 0 || hour > 23 || minute > 59 || second > 59 || msec > 999)
        return false;
    // Milliseconds of the day over 86400000: 12:00:00.000 gives 0.5 and 18:00 gives 0.75.
    time = double(hour * 3600000 + minute * 60000 + second * 1000 + msec) / 86400000.0;
    return true;
}

double OSEncodeTime(int hour, int minute, int second, int msec)
{
    double time = 0;
    return OSTryEncodeTime(hour, minute, second, msec, time) ? time : 0.0;
}

std::int32_t OSEncodeDateDays(int year, int month, int day)
{
    double date = 0;
    return OSTryEncodeDate(year, month, day, date) ? std::int32_t(date) : 0;
}

double OSComposeDateTime(double date, double time)
{
    double whole = 0;
    // Only the fraction of time counts, without its sign; for a negative date the fraction is
    // taken away, so date -1 with time 0.25 gives -1.25, while date 2 with time 0.25 gives 2.25.
    const double fraction = std::fabs(std::modf(time, &whole));
    const double days = std::trunc(date);
    return date >= 0 ? days + fraction : days - fraction;
}

bool OSSystemTimeToDateTime(const TSystemTime& st, double& dateTime)
{
    // An invalid date or time enters as 0 through the encoders instead of failing the call.
    dateTime = OSComposeDateTime(OSEncodeDateDays(st.wYear, st.wMonth, st.wDay),
                                 OSEncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds));
    return dateTime > 0;
}

} // namespace cvn
